#pragma once

#include "image/ParameterMap.h"
#include "image/Image.h"
#include "image/ImageFormat.h"
#include "image/SingleChannelImage.h"
#include "image/VlColor.h"
#include "image/VlImageBuffer.h"
#include "image/VlRect.h"
#include "image/VlResult.h"

#include <QObject>
#include <QString>
#include <QtGui/qwindowdefs.h>

class QWidget;

// The only way filter code reaches its host (the standalone application or the image editor hosting the
// plug-in). Implementations also derive from QObject, first, and declare Q_INTERFACES(IHostAdapter).
//
// Conventions: operations that can fail hand back a VlResult through their first argument (0 done,
// 1 cancelled, -1 failure, -108 out of memory). Rectangles are in pixels of the image being filtered, which
// starts at (0, 0). Pixel transfers use the caller's buffer, whose rectangle names the area and whose bytes
// per channel and channel count are the source's; only the part inside the image is transferred. Masks are
// one-channel images of the unspecified model: 0 not selected, 255 (8-bit) or 32768 (16-bit) fully selected.
// Sizes are (width, height) of the whole image at the scale the caller wants.
//
// Threads: ConvertColor, AllocMemory, FreeMemory and ColorCorrect may be called on any thread; an adapter
// whose host may only be used on its own thread carries such calls over with a blocking queued call
// (halvo::RunOnOwnerThread), so that thread must keep serving events while it waits for workers.
// GetCurrentImageIndex and HasSelection are read by render tasks and answer from state that does not change
// during a render. Everything else is called on the GUI thread.
class IHostAdapter
{
public:
    // The folder of the running module (the application, or the plug-in file).
    virtual QString GetModuleFolder() = 0;
    virtual QString GetInstallFolder() = 0;
    // 1 for 8-bit, 2 for 16-bit sources (4 for float documents, which no pipeline renders).
    virtual int GetBytesPerChannel() = 0;
    virtual VlRect GetDocumentRect() = 0;
    virtual QString GetDocumentName() = 0;
    // The image being filtered, (0, 0, width, height). Called often; answers a stored value.
    virtual VlRect GetImageRect() = 0;
    // The area the filter changes; masks are made over it.
    virtual VlRect GetSelectionRect() = 0;
    virtual bool HasMask() = 0;
    // Fills buffer (one channel, 1 or 2 bytes) with the mask over area ∩ mask ∩ buffer; without a mask the
    // whole buffer becomes full coverage. An unsupported depth, or a 16-bit buffer for an 8-bit host mask,
    // gives -1 and leaves the buffer.
    virtual void GetMask(VlResult& result, const VlRect& area, VlImageBuffer& buffer) = 0;
    // Copies the source pixels of the buffer's rectangle (clipped to the image) into it.
    virtual void GetSourcePixels(VlResult& result, VlImageBuffer& buffer) = 0;
    // Fills the image (8-bit, the source's format) with the part of the whole source scaled to size that its
    // rectangle covers; from the image pyramid once a level is ready. An empty rectangle returns 0 at once.
    // mode 1: nearest when enlarging, triangle when reducing; mode 2: Lanczos (where the host supports it).
    virtual void GetPreviewSource(VlResult& result, Image<unsigned char>& image, const int size[2],
                                  int mode) = 0;
    // Fills an 8-bit buffer with the whole source scaled to size, never from the pyramid.
    virtual void GetScaledSource(VlResult& result, VlImageBuffer& buffer, const int size[2], int mode) = 0;
    // Fills mask with the selection scaled to size (0 outside the selection). Called only when HasMask.
    virtual void GetScaledMask(VlResult& result, SingleChannelImage<unsigned char>& mask,
                               const int size[2]) = 0;
    // Hands the rendered pixels of the buffer's rectangle (clipped to the image) to the host.
    virtual void PutResultPixels(VlResult& result, const VlImageBuffer& buffer) = 0;
    // The user asked to cancel.
    virtual bool TestAbort() = 0;
    // fraction of the whole render, 0 to 1.
    virtual void UpdateProgress(double fraction) = 0;
    virtual ImageFormat GetImageFormat() = 0;
    // The host's native window, or 0.
    virtual WId GetParentWindowHandle() = 0;
    // The widget dialogs and message boxes are parented to.
    virtual QWidget* GetParentWidget() = 0;
    // Writes the colour converted between the models (0 RGB, 1 HSB, 2 CMYK, 3 Lab, 4 Gray) into target and
    // returns 0; a pair the host cannot convert returns non-zero and leaves target as it was. Any thread.
    virtual int ConvertColor(int sourceModel, const short source[4], int targetModel, short target[4]) = 0;
    // Shows the host's colour picker starting from (model, color); 0 chosen (both written), 1 cancelled,
    // -1 failure (both unchanged).
    virtual void PickColor(VlResult& result, int& model, short color[4]) = 0;
    // color becomes RGB with the host's foreground (background) red, green and blue, 0..255; the fourth
    // component is not written.
    virtual void GetForegroundColor(VlResult& result, VlColor& color) = 0;
    virtual void GetBackgroundColor(VlResult& result, VlColor& color) = 0;
    virtual bool CanOutputOnNewLayer() = 0;
    // Host memory for pixels; null on failure, for size 0, and for sizes the host cannot count (2^31 bytes or
    // more). Any thread.
    virtual void* AllocMemory(unsigned int size) = 0;
    // Gives back memory from AllocMemory. Any thread.
    virtual void FreeMemory(void* block) = 0;
    virtual bool IsMaskFromTransparency() = 0;
    virtual bool IsRunFromStratic() = 0;
    // Display colour correction of an 8-bit image: in place when out32 is null, else into out32 as one 32-bit
    // ARGB value (QImage::Format_ARGB32) per pixel, rows of width values. Any thread.
    virtual void ColorCorrect(Image<unsigned char>& image, quint32* out32) = 0;
    virtual bool HasScriptParameters() = 0;
    virtual bool HasMultipleImages() = 0;
    virtual int GetImageCount() = 0;
    // 0-based; also read by render tasks to vary each image's random seed.
    virtual int GetCurrentImageIndex() = 0;
    // Moves on by one and loads that image; true when it loaded. Never moves past the last image.
    virtual bool AdvanceToNextImage(bool showErrors) = 0;
    virtual bool IsPluginHost() = 0;
    // Keeps the parameters to render the current image with later.
    virtual void SetImageParameters(const ParameterMap& parameters) = 0;
    virtual bool IsStandaloneHost() = 0;
    // The document has a selection. Read by render tasks.
    virtual bool HasSelection() = 0;
    // The running module's handle (the dlopen handle of the plug-in, null for the application).
    virtual void* GetModuleInstance() = 0;
    virtual ~IHostAdapter() = default;
    // Connects the adapter's pyramid completion to receiver's ForceReloadOfImages() slot (see
    // ConnectPyramidReceiverSlot). The plug-in also starts building the pyramid.
    virtual void ConnectPyramidReceiver(QObject* receiver) = 0;
    // Builds the image pyramid in the background from an 8-bit copy of the source; failures leave it empty.
    // Implementations declare it as a public slot.
    virtual void BuildImagePyramid() = 0;
    // Stops building and empties the pyramid. Implementations declare it as a public slot.
    virtual void DestroyImagePyramid() = 0;
};

Q_DECLARE_INTERFACE(IHostAdapter, "IHostAdapter")
