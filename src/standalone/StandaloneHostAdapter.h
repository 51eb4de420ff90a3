#pragma once

#include "image/IHostAdapter.h"
#include "image/ImagePyramid.h"
#include "image/ParameterMap.h"
#include "standalone/DisplayColorCorrection.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>

class IGeneralFilter;
class IPrompt;
class ImageIO;
class MainWindow;

// The standalone application's host: the image files of one run, the current one's pixels, the 8-bit
// working image and image pyramid that the preview reads, the parameters the filter dialog stores per file,
// and the batch that renders every file and saves it in place. Held by the application object; everything
// runs on the GUI thread except ConvertColor, which render tasks may call from any thread.
//
// Messages go through a prompt (SetPrompt; boxes on screen by default) and the batch's error dialog.
class StandaloneHostAdapter : public QObject, public IHostAdapter
{
    Q_OBJECT
    Q_INTERFACES(IHostAdapter)

public:
    struct FileEntry
    {
        // The path as the user gave it.
        QString fileName;
        // Empty until the dialog stores the parameters to render this file with.
        ParameterMap parameters;
    };

    StandaloneHostAdapter();
    // Does not stop the pyramid's jobs: the owner calls DestroyImagePyramid first.
    ~StandaloneHostAdapter() override;

    StandaloneHostAdapter(const StandaloneHostAdapter&) = delete;
    StandaloneHostAdapter& operator=(const StandaloneHostAdapter&) = delete;

    // Appends one entry per path; neither clears the list nor moves the current index. No save of this
    // process takes these files for leftovers of its own (ReplacementFile::KeepFile).
    void SetFileNames(QStringList fileNames);
    // Makes file index the current image. A failure keeps everything as it was and is shown in a warning
    // box (interactive) or appended to the error log.
    bool LoadImage(int index, bool interactive);
    // The 8-bit image the preview and the pyramid read: a view that shares (and keeps alive) 8-bit loaded
    // pixels, or an 8-bit copy of 16-bit ones. Throws std::bad_alloc.
    void ConvertToWorkingImage(std::shared_ptr<Image<unsigned char>>& target);
    // The working image of the current file, then its pyramid.
    void PrepareImage();
    // Writes the rendered pixels over the current file; a failure goes to the error log. True when the file
    // was written.
    bool SaveImage();
    // Renders every file with its parameters and saves it in place, then shows the error log if it has
    // anything. A file listed more than once is rendered and saved once, for its first entry that was
    // saved: a later entry would blur the result again. result: the last rendered file's result (0 when
    // none was rendered; 1 after a cancel).
    void ProcessAllFiles(VlResult& result, IGeneralFilter* filter);

    // Where messages, the file picker and the colour picker go; null: boxes on screen. Not owned.
    void SetPrompt(IPrompt* prompt);
    IPrompt& Prompt();

    // ---- IHostAdapter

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
    bool AdvanceToNextImage(bool interactive) override;
    bool IsPluginHost() override;
    void SetImageParameters(const ParameterMap& parameters) override;
    bool IsStandaloneHost() override;
    bool HasSelection() override;
    void* GetModuleInstance() override;
    void ConnectPyramidReceiver(QObject* receiver) override;

public slots:
    void BuildImagePyramid() override;
    void DestroyImagePyramid() override;

public:
    ImagePyramid pyramid;
    // Not owned; set by main right after it made the window.
    MainWindow* mainWindow = nullptr;
    // The loaded pixels of the current image (shared with currentImage).
    std::shared_ptr<VlImageBuffer> sourceBuffer;
    std::shared_ptr<Image<unsigned char>> workingImage8;
    std::shared_ptr<ImageIO> currentImage;
    QList<FileEntry> fileEntries;
    int currentIndex = 0;
    // One line per failure of the batch, each ending with a line break.
    QString errorLog;

    // The "Unable to load/save" text of a failure; a null failure gets the general text.
    static QString FailureText(bool loading, const QString& fileName, std::exception_ptr failure);

private:
    void ShowErrorDialog();
    void SetFileCounter(int processed);
    // Runs work, a file's reading or writing: directly, or during the batch on a worker while this thread
    // serves its events. What work raises is raised here.
    template <typename Work>
    void FileWork(Work&& work);

    IPrompt* prompt = nullptr;
    // The batch runs (ProcessAllFiles).
    bool inBatch = false;
    std::unique_ptr<IPrompt> screenPrompt;
    DisplayColorCorrection colorCorrection;
};
