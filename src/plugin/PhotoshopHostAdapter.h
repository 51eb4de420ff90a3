#pragma once

#include "plugin/VlHostInterface.h"

#include "image/IHostAdapter.h"
#include "image/Image.h"
#include "image/ImagePyramid.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <cstdint>
#include <memory>
#include <vector>

using ByteImage = Image<unsigned char>;
using UInt8 = unsigned char;

// A host buffer as the memory slots hand it over: its size, the host's buffer and the locked address.
struct HostBufferRecord
{
    std::int32_t size = 0;
    BufferID buffer = nullptr;
    void* pointer = nullptr;
};

// A colour conversion as the conversion slot receives it.
struct ColorConversionRecord
{
    std::int32_t sourceModel = 0;
    const short* source = nullptr;
    std::int32_t targetModel = 0;
    short* target = nullptr;
};

// The filter side's host inside an image editor: answers every IHostAdapter request from the host's filter
// record (through FilterRecordAccess) and serves all pixel memory of the plug-in from the host's buffers
// while it lives.
//
// Threads: the thread that makes the adapter (the host's thread) is its GUI thread, and host procedures are
// called there only. AllocMemory, FreeMemory, ConvertColor and ColorCorrect may come from worker threads;
// they reach the GUI thread as calls the workers wait for (halvo::RunOnOwnerThread), so the GUI thread must
// keep serving events while workers run, or wait for them in halvo::WaitRunningOwnerCalls. Everything else is
// called on the GUI thread.
class PhotoshopHostAdapter : public QObject, public IHostAdapter
{
    Q_OBJECT
    Q_INTERFACES(IHostAdapter)

public:
    // Records the current thread as the GUI thread, becomes the process's pixel-memory source and reads the
    // document's name from the host.
    PhotoshopHostAdapter();
    // Stops the pyramid, clears the process-wide state and lets the parent widget go.
    ~PhotoshopHostAdapter() override;

    QString GetModuleFolder() override;
    QString GetInstallFolder() override;
    int GetBytesPerChannel() override;
    VlRect GetDocumentRect() override;
    QString GetDocumentName() override;
    VlRect GetImageRect() override;
    VlRect GetSelectionRect() override;
    bool HasMask() override;
    void GetMask(VlResult& result, const VlRect& area, VlImageBuffer& buffer) override;
    void GetSourcePixels(VlResult& result, VlImageBuffer& buffer) override;
    void GetPreviewSource(VlResult& result, Image<unsigned char>& image, const int size[2], int mode) override;
    void GetScaledSource(VlResult& result, VlImageBuffer& buffer, const int size[2], int mode) override;
    void GetScaledMask(VlResult& result, SingleChannelImage<unsigned char>& mask, const int size[2]) override;
    void PutResultPixels(VlResult& result, const VlImageBuffer& buffer) override;
    bool TestAbort() override;
    void UpdateProgress(double fraction) override;
    ImageFormat GetImageFormat() override;
    WId GetParentWindowHandle() override;
    QWidget* GetParentWidget() override;
    int ConvertColor(int sourceModel, const short source[4], int targetModel, short target[4]) override;
    void PickColor(VlResult& result, int& model, short color[4]) override;
    void GetForegroundColor(VlResult& result, VlColor& color) override;
    void GetBackgroundColor(VlResult& result, VlColor& color) override;
    bool CanOutputOnNewLayer() override;
    void* AllocMemory(unsigned int size) override;
    void FreeMemory(void* block) override;
    bool IsMaskFromTransparency() override;
    bool IsRunFromStratic() override;
    void ColorCorrect(Image<unsigned char>& image, quint32* out32) override;
    bool HasScriptParameters() override;
    bool HasMultipleImages() override;
    int GetImageCount() override;
    int GetCurrentImageIndex() override;
    bool AdvanceToNextImage(bool showErrors) override;
    bool IsPluginHost() override;
    void SetImageParameters(const ParameterMap& parameters) override;
    bool IsStandaloneHost() override;
    bool HasSelection() override;
    void* GetModuleInstance() override;
    void ConnectPyramidReceiver(QObject* receiver) override;

    // Set when the host handed a descriptor with items (the run is scripted).
    bool hasScriptParameters = false;

    // The thread the live adapter was made on; null while none lives.
    static QThread* GuiThread();
    // The number of host buffers the adapter holds locked.
    static int LockedBufferCount();

public slots:
    void _InternalAllocMemory(void* pParams);
    void _InternalFreeMemory(void* pParams);
    void _InternalColorCorrect(ByteImage* pImage, UInt8* pOutputARGB);
    void _InternalColorCorrect(ByteImage* pImage);
    void _InternalConvertColor(void* ConvertStruct);
    void BuildImagePyramid() override;
    void DestroyImagePyramid() override;

    // Host reads at sampling factor factor (the host delivers every factor-th pixel, the rectangle in the
    // reduced image's coordinates): unchanged, or converted to 8 bits. Also used by the pyramid's build.
    void ReadHostRegion(VlResult& result, VlImageBuffer& destination, int factor);
    void ReadHostRegion8(VlResult& result, Image<unsigned char>& destination, int factor);

private:
    // Runs slot on the GUI thread: directly there, else as a call the worker waits for.
    void OnGuiThread(const char* slot, void* record);
    // Display correction of image through the host, on the GUI thread.
    void CorrectForDisplay(ByteImage* image, UInt8* outputARGB);
    // One input request over rect at factor: copy gets the host's view of what it delivered and answers
    // the copy's result. Both advanceState calls are made; the first failure decides.
    template <typename Copy>
    void ReadHost(VlResult& result, const VlRect& rect, int factor, Copy&& copy);
    void ReadDocumentName();

    ImagePyramid pyramid;
    QString documentName;
    // The parent of the filter's dialogs, made on first use around the host's window.
    std::unique_ptr<QWidget> parentWidget;
    // The host's window as the framework sees it (not owned by the host side; only wrapped).
    std::unique_ptr<QWindow> hostWindow;
    // Where the host draws corrected pixels: 24-bit B, G, R rows, top down, padded to 4 bytes; kept while the
    // images keep their size.
    std::vector<std::uint8_t> displayBits;
    VlDisplayContext displayContext{};
};
