#pragma once

#include "filter/IGeneralFilter.h"
#include "image/IHostAdapter.h"
#include "image/VlImageBuffer.h"

#include <QSize>

#include <functional>
#include <vector>

// A filter entry object for host tests: Render answers from a script instead of rendering, and records the
// parameters it was given. A render that succeeds inverts the host's image (every sample v becomes
// maximum - v) through GetSourcePixels and PutResultPixels, so the host gets result pixels to save; a
// scripted failure or cancel hands nothing back, as a real render that stops does.
class FakeGeneralFilter : public IGeneralFilter
{
public:
    explicit FakeGeneralFilter(IHostAdapter* host) : host(host) {}
    virtual ~FakeGeneralFilter() = default;

    // Results of the renders in order; once they run out every render succeeds.
    std::vector<int> renderResults;
    // Called at the start of every render with its 0-based number.
    std::function<void(int render)> onRender;

    // The maps SetParameters received, in order.
    std::vector<ParameterMap> parameterCalls;
    // The parameters in force: every SetParameters merges into them.
    ParameterMap current;
    // The parameters in force at each render.
    std::vector<ParameterMap> renderedWith;
    int renders = 0;
    int dialogResult = 0;
    int dialogRuns = 0;

    void RunDialog(VlResult& result) override
    {
        ++dialogRuns;
        result = dialogResult;
    }

    void Render(VlResult& result) override
    {
        const int number = renders++;
        renderedWith.push_back(current);
        if (onRender)
        {
            onRender(number);
        }
        const int scripted =
            std::size_t(number) < renderResults.size() ? renderResults[std::size_t(number)] : 0;
        if (scripted != 0)
        {
            result = scripted;
            return;
        }
        result = InvertImage();
    }

    void SetParameters(VlResult& result, const ParameterMap& parameters) override
    {
        parameterCalls.push_back(parameters);
        for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        {
            current.insert(it.key(), it.value());
        }
        result = 0;
    }

    void GetParameters(VlResult& result, ParameterMap& parameters) override
    {
        parameters = current;
        result = 0;
    }

    QString GetFilterName() override { return QStringLiteral("Fake"); }
    QString GetFilterId() override { return QStringLiteral("Fake Filter"); }
    QString GetFactorySettingsFolder() override { return QString(); }
    QString GetUserSettingsFolder() override { return QString(); }
    bool FilterFlag1() override { return false; }
    bool MaskFromTransparency() override { return false; }
    bool SupportsCMYK() override { return false; }
    bool SupportsGrayscale() override { return false; }
    QSize GetMinimumSize() override { return QSize(0, 0); }
    bool RequiresSelectionOrTransparency() override { return false; }
    bool RequiresSelection() override { return false; }
    int GetNewLayerMode() override { return 0; }

private:
    VlResult InvertImage()
    {
        const VlRect rect = host->GetImageRect();
        const int depth = host->GetBytesPerChannel();
        const int channels = host->GetImageFormat().totalChannels;
        VlImageBuffer buffer(rect, depth, channels);
        VlResult result;
        host->GetSourcePixels(result, buffer);
        if (result != 0)
        {
            return result;
        }
        for (int y = rect.top; y < rect.bottom; ++y)
        {
            unsigned char* row = buffer.RowAddress(y);
            for (int i = 0; i < rect.Width() * channels; ++i)
            {
                if (depth == 1)
                {
                    row[i] = static_cast<unsigned char>(255 - row[i]);
                }
                else
                {
                    auto* samples = reinterpret_cast<unsigned short*>(row);
                    samples[i] = static_cast<unsigned short>(32768 - samples[i]);
                }
            }
        }
        host->PutResultPixels(result, buffer);
        return result;
    }

    IHostAdapter* host;
};
