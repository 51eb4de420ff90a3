#include "plugin/PhotoshopHostAdapter.h"

#include "plugin/FilterGlobals.h"
#include "plugin/FilterRecordAccess.h"
#include "plugin/PluginMain.h"

#include "image/AllocatePixels.h"
#include "image/VlColor.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <limits>

namespace
{
QThread* guiThread = nullptr;
// Locked host buffers by address; touched on the GUI thread only.
QMap<void*, HostBufferRecord> hostBuffers;

constexpr std::uint32_t kHostSignature = VL_FOURCC('8', 'B', 'I', 'M');
} // namespace

QThread* PhotoshopHostAdapter::GuiThread()
{
    return guiThread;
}

int PhotoshopHostAdapter::LockedBufferCount()
{
    return int(hostBuffers.size());
}

PhotoshopHostAdapter::PhotoshopHostAdapter()
{
    qRegisterMetaType<ByteImage*>("ByteImage*");
    qRegisterMetaType<UInt8*>("UInt8*");
    guiThread = QThread::currentThread();
    UseHostPixelMemory(this);
    ReadDocumentName();
}

PhotoshopHostAdapter::~PhotoshopHostAdapter()
{
    DestroyImagePyramid();
    guiThread = nullptr;
    UseHostPixelMemory(nullptr);
}

void PhotoshopHostAdapter::ReadDocumentName()
{
    if (gHandleSuite == nullptr || gFilterRecord == nullptr || gFilterRecord->handleProcs == nullptr ||
        !VL_HAS_PROC(gFilterRecord->propertyProcs, getPropertyProc))
    {
        return;
    }
    VlHandle handle = nullptr;
    const VlHostError error = gFilterRecord->propertyProcs->getPropertyProc(
        kHostSignature, VL_FOURCC('u', 'n', 'n', 'm'), 0, nullptr, &handle);
    if (error != 0 || handle == nullptr)
    {
        return;
    }
    const std::int32_t bytes = HostHandleSize(handle);
    const std::int32_t count = bytes / 2 - 1;
    VlHandleProcs* procs = gFilterRecord->handleProcs;
    if (count >= 1 && count <= 255 && VL_HAS_PROC(procs, lockProc))
    {
        if (const char* text = procs->lockProc(handle, 0))
        {
            QString name(count, Qt::Uninitialized);
            std::memcpy(name.data(), text, std::size_t(count) * 2);
            documentName = name;
            if (VL_HAS_PROC(procs, unlockProc))
            {
                procs->unlockProc(handle);
            }
        }
    }
    if (VL_HAS_PROC(gHandleSuite, Dispose))
    {
        gHandleSuite->Dispose(handle);
    }
}

void PhotoshopHostAdapter::OnGuiThread(const char* slot, void* record)
{
    if (QThread::currentThread() == guiThread)
    {
        QMetaObject::invokeMethod(this, slot, Qt::DirectConnection, Q_ARG(void*, record));
        return;
    }
    // A failed invocation leaves the record as the caller built it.
    QMetaObject::invokeMethod(this, slot, Qt::BlockingQueuedConnection, Q_ARG(void*, record));
}

void* PhotoshopHostAdapter::AllocMemory(unsigned int size)
{
    // The host counts bytes in a signed 32-bit number.
    if (size == 0 || size > unsigned(std::numeric_limits<std::int32_t>::max()))
    {
        return nullptr;
    }
    HostBufferRecord record{std::int32_t(size), nullptr, nullptr};
    OnGuiThread("_InternalAllocMemory", &record);
    return record.pointer;
}

void PhotoshopHostAdapter::FreeMemory(void* block)
{
    HostBufferRecord record;
    record.pointer = block;
    OnGuiThread("_InternalFreeMemory", &record);
}

void PhotoshopHostAdapter::_InternalAllocMemory(void* pParams)
{
    auto* record = static_cast<HostBufferRecord*>(pParams);
    record->pointer = nullptr;
    if (gFilterRecord == nullptr || !VL_HAS_PROC(gFilterRecord->bufferProcs, allocateProc) ||
        !VL_HAS_PROC(gFilterRecord->bufferProcs, lockProc))
    {
        return;
    }
    VlBufferProcs* procs = gFilterRecord->bufferProcs;
    if (procs->allocateProc(record->size, &record->buffer) != 0 || record->buffer == nullptr)
    {
        return;
    }
    record->pointer = procs->lockProc(record->buffer, 0);
    if (record->pointer != nullptr)
    {
        hostBuffers.insert(record->pointer, *record);
    }
}

void PhotoshopHostAdapter::_InternalFreeMemory(void* pParams)
{
    auto* record = static_cast<HostBufferRecord*>(pParams);
    const auto found = hostBuffers.find(record->pointer);
    if (found == hostBuffers.end())
    {
        return;
    }
    const HostBufferRecord held = found.value();
    hostBuffers.erase(found);
    // Without a record (the library is being unloaded) the host takes its buffers back itself.
    if (gFilterRecord == nullptr || gFilterRecord->bufferProcs == nullptr)
    {
        return;
    }
    VlBufferProcs* procs = gFilterRecord->bufferProcs;
    if (VL_HAS_PROC(procs, unlockProc))
    {
        procs->unlockProc(held.buffer);
    }
    if (VL_HAS_PROC(procs, freeProc))
    {
        procs->freeProc(held.buffer);
    }
}

int PhotoshopHostAdapter::ConvertColor(int sourceModel, const short source[4], int targetModel, short target[4])
{
    ColorConversionRecord record{sourceModel, source, targetModel, target};
    OnGuiThread("_InternalConvertColor", &record);
    return 0;
}

void PhotoshopHostAdapter::_InternalConvertColor(void* ConvertStruct)
{
    auto* record = static_cast<ColorConversionRecord*>(ConvertStruct);
    HostConvertColor(ColorModelToHostSpace(record->sourceModel), record->source,
                     ColorModelToHostSpace(record->targetModel), record->target);
}

void PhotoshopHostAdapter::ColorCorrect(Image<unsigned char>&, quint32*)
{
}

void PhotoshopHostAdapter::_InternalColorCorrect(ByteImage*, UInt8*)
{
}

void PhotoshopHostAdapter::_InternalColorCorrect(ByteImage*)
{
}

QString PhotoshopHostAdapter::GetModuleFolder()
{
    VlResult result;
    QDir dir;
    GetModuleDirectory(result, moduleHandle, dir);
    if (!result.IsSuccess())
    {
        ShowLastErrorBox();
        return QString();
    }
    return dir.absolutePath();
}

QString PhotoshopHostAdapter::GetInstallFolder()
{
    return GetModuleFolder();
}

int PhotoshopHostAdapter::GetBytesPerChannel()
{
    return RecordBytesPerChannel();
}

VlRect PhotoshopHostAdapter::GetDocumentRect()
{
    return RecordDocumentRect();
}

QString PhotoshopHostAdapter::GetDocumentName()
{
    return documentName;
}

VlRect PhotoshopHostAdapter::GetImageRect()
{
    return RecordImageRect();
}

VlRect PhotoshopHostAdapter::GetSelectionRect()
{
    return RecordSelectionRect();
}

bool PhotoshopHostAdapter::HasMask()
{
    return gGlobals != nullptr && gGlobals->mask != nullptr;
}

void PhotoshopHostAdapter::GetMask(VlResult& result, const VlRect&, VlImageBuffer&)
{
    result = VlResult::Failure;
}

void PhotoshopHostAdapter::GetSourcePixels(VlResult& result, VlImageBuffer&)
{
    result = VlResult::Failure;
}

void PhotoshopHostAdapter::GetPreviewSource(VlResult& result, Image<unsigned char>&, const int[2], int)
{
    result = VlResult::Failure;
}

void PhotoshopHostAdapter::GetScaledSource(VlResult& result, VlImageBuffer&, const int[2], int)
{
    result = VlResult::Failure;
}

void PhotoshopHostAdapter::GetScaledMask(VlResult& result, SingleChannelImage<unsigned char>&, const int[2])
{
    result = VlResult::Failure;
}

void PhotoshopHostAdapter::PutResultPixels(VlResult& result, const VlImageBuffer&)
{
    result = VlResult::Failure;
}

bool PhotoshopHostAdapter::TestAbort()
{
    return gFilterRecord != nullptr && gFilterRecord->abortProc != nullptr && gFilterRecord->abortProc() != 0;
}

void PhotoshopHostAdapter::UpdateProgress(double fraction)
{
    if (gFilterRecord != nullptr && gFilterRecord->progressProc != nullptr)
    {
        gFilterRecord->progressProc(static_cast<std::int32_t>(fraction * 1000.0), 1000);
    }
}

ImageFormat PhotoshopHostAdapter::GetImageFormat()
{
    return RecordImageFormat();
}

WId PhotoshopHostAdapter::GetParentWindowHandle()
{
    return static_cast<WId>(RecordHostWindow());
}

QWidget* PhotoshopHostAdapter::GetParentWidget()
{
    return nullptr;
}

void PhotoshopHostAdapter::PickColor(VlResult& result, int&, short[4])
{
    result = VlResult::Failure;
}

void PhotoshopHostAdapter::GetForegroundColor(VlResult& result, VlColor& color)
{
    std::int16_t rgb[3] = {0, 0, 0};
    RecordForegroundRGB(rgb[0], rgb[1], rgb[2]);
    color = VlColor(static_cast<unsigned char>(rgb[0]), static_cast<unsigned char>(rgb[1]),
                    static_cast<unsigned char>(rgb[2]));
    result = VlResult::Success;
}

void PhotoshopHostAdapter::GetBackgroundColor(VlResult& result, VlColor& color)
{
    std::int16_t rgb[3] = {0, 0, 0};
    RecordBackgroundRGB(rgb[0], rgb[1], rgb[2]);
    color = VlColor(static_cast<unsigned char>(rgb[0]), static_cast<unsigned char>(rgb[1]),
                    static_cast<unsigned char>(rgb[2]));
    result = VlResult::Success;
}

bool PhotoshopHostAdapter::CanOutputOnNewLayer()
{
    return false;
}

bool PhotoshopHostAdapter::IsMaskFromTransparency()
{
    return gGlobals != nullptr && gGlobals->maskFromTransparency;
}

bool PhotoshopHostAdapter::IsRunFromStratic()
{
    return gGlobals != nullptr && gGlobals->runFromStratic;
}

bool PhotoshopHostAdapter::HasScriptParameters()
{
    return hasScriptParameters;
}

bool PhotoshopHostAdapter::HasMultipleImages()
{
    return false;
}

int PhotoshopHostAdapter::GetImageCount()
{
    return 1;
}

int PhotoshopHostAdapter::GetCurrentImageIndex()
{
    return 0;
}

bool PhotoshopHostAdapter::AdvanceToNextImage(bool)
{
    return true;
}

bool PhotoshopHostAdapter::IsPluginHost()
{
    return true;
}

void PhotoshopHostAdapter::SetImageParameters(const ParameterMap&)
{
}

bool PhotoshopHostAdapter::IsStandaloneHost()
{
    return false;
}

bool PhotoshopHostAdapter::HasSelection()
{
    return RecordHasSelection();
}

void* PhotoshopHostAdapter::GetModuleInstance()
{
    return moduleHandle;
}

void PhotoshopHostAdapter::ConnectPyramidReceiver(QObject*)
{
}

void PhotoshopHostAdapter::BuildImagePyramid()
{
}

void PhotoshopHostAdapter::DestroyImagePyramid()
{
    pyramid.Clear();
}
