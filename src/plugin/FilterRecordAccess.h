#pragma once

#include "plugin/VlHostInterface.h"

#include "image/ImageFormat.h"
#include "image/VlResult.h"
#include "image/VlRect.h"

#include <cstdint>
#include <memory>

class VlImageBuffer;

// The only functions that read or write the host's FilterRecord: rectangles as VlRect (through the 32-bit
// fields whenever the host offers them and the plug-in switched them on), plane counts and the image format,
// the selection and transparency questions, the host's data requests, handles, and the colour services with a
// built-in fallback. They work on the record of the current selector call (gFilterRecord) and are called on
// the host's thread only. Without a record they answer empty values and call nothing.

// Whether the record of the call for selector may be worked on at all. Refused: a record shorter than
// FilterRecord; at "start" and "continue" also a document the record describes inconsistently (a depth other
// than 0, 8, 16 or 32 or not the mode's, negative or unfitting plane counts, colour planes not the mode's or
// more than a pixel holds, negative sizes, a filter rectangle turned over or reaching outside the image).
// Reads the record only.
bool RecordIsSound(std::int16_t selector);

// Rectangles and sizes.
VlRect RecordImageRect();
VlRect RecordDocumentRect();
VlRect RecordFilterRect();
// The mask buffer's rectangle when the run holds one, else the filter rectangle.
VlRect RecordSelectionRect();
VlRect RecordInRect();
VlRect RecordOutRect();
VlRect RecordMaskRect();
void SetRecordInRect(const VlRect& rect);
void SetRecordOutRect(const VlRect& rect);
void SetRecordMaskRect(const VlRect& rect);
// Switches the host to 32-bit coordinates when it offers them: a bigDocumentData block that holds every field
// (a shorter one counts as absent).
void EnableBigDocument();
bool BigDocumentOffered();
bool BigDocumentEnabled();

// Requests.
// Empty input and output requests, the empty mask request at the filter rectangle's corner, rates 1.0.
void ResetRequestRects();
// The first plane of the input pixel (0, 0), after ResetRequestRects.
void RequestFirstPixel();
// The host's answer; a missing advanceState answers -1.
std::int32_t CallAdvanceState();
// The host's delivery for a request: a non-owning view over the part of delivered (the rectangle the host
// wrote back, its data and row length) that lies inside requested. Null with result -1 when delivered is
// turned over, when its rows are shorter than its pixels need or no data came for them, or when less of
// requested arrived than lies inside available (the image at the request's rate): a short delivery.
std::unique_ptr<VlImageBuffer> HostView(VlResult& result, const VlRect& requested, const VlRect& delivered,
                                        void* data, std::int32_t rowBytes, int bytesPerChannel, int channels,
                                        const VlRect& available);
// Whether a request over rect can be said in the form of rectangles the host uses: in its 16-bit fields a
// coordinate beyond them would be cut into another rectangle, so such a request is not made (-1).
bool RequestFits(const VlRect& rect);
// The image at a sampling factor: its right and bottom divided, rounding down.
VlRect ReducedImageRect(int factor);
// Calls advanceState for the requests set; when the host refuses, result takes its error, the requests are
// reset and the answer is false.
bool AdvanceRequests(VlResult& result);
// One-shot reads of the last input plane (the transparency) and of the host's mask over rect: on success view
// is a new non-owning buffer over the host's memory, valid until the next advanceState, covering the
// rectangle the host wrote back (a host may deliver less than asked). The requests are reset afterwards
// without another advanceState. A host failure gives its code as a VlResult and no view.
void ReadTransparencyPlane(VlResult& result, VlImageBuffer*& view, const VlRect& rect);
void ReadHostMask(VlResult& result, VlImageBuffer*& view, const VlRect& rect);

// Plane counts and the image.
int RecordInputPlaneCount();
int RecordOutputPlaneCount();
int RecordBytesPerChannel();
bool InputHasTransparency();
bool OutputHasTransparency();
ImageFormat RecordImageFormat();

// Selection, transparency and dialog questions.
bool RecordHasSelection();
bool RecordHasTransparencyWithoutSelection();
bool HostProcsPresent();
// The record's descriptorParameters when the host filled every field of them, else null.
VlDescriptorParameters* RecordDescriptorParameters();
bool IsDialogWanted();
void SetWatchCursor(bool on);

// Handles and the window.
VlHandle NewHostHandle(std::int32_t size);
void DisposeHostHandle(VlHandle handle);
// The handle's size in bytes; -1 when the host cannot tell.
std::int32_t HostHandleSize(VlHandle handle);
std::uint64_t RecordHostWindow();
void RecordForegroundRGB(std::int16_t& r, std::int16_t& g, std::int16_t& b);
void RecordBackgroundRGB(std::int16_t& r, std::int16_t& g, std::int16_t& b);

// Colour services.
int HostSpaceToColorModel(int space);
int ColorModelToHostSpace(int model);
std::int32_t CallColorServices(ColorServicesInfo& info);
// Whether the host converts from one space to the other, as probed once in the library's life.
bool ProbeColorConversion(int from, int to);
// Forgets the probe's findings, as a fresh load of the library would: for programs that drive the plug-in's
// code directly (the file itself is loaded once per process and never unmapped).
void ForgetColorConversionProbe();
// Converts one colour of 16-bit components on the 0..255 scale: copied for equal spaces, by the host when
// it converts the pair (the input kept when it fails), else by the built-in table.
void HostConvertColor(int from, const std::int16_t in[4], int to, std::int16_t out[4]);
