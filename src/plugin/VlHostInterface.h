/*
 * VlHostInterface.h - the filter plug-in interface between Halvo 2 and the image editor that hosts it.
 *
 * This header is our own: it states what our plug-in needs of a host and what our test host offers, in plain C
 * with fixed-width types. Binary compatibility with any real image editor is not a goal.
 *
 * Rules both sides keep:
 * - The host calls the plug-in's entry point (VlPluginEntryPoint) once per selector, always on one thread. Every
 *   procedure below is called by the plug-in on that thread and only during such a call.
 * - The record and every procedure table begin with structSize (bytes of the structure as the host filled it)
 *   and version. Any procedure may be null, and a table shorter than this header's structure lacks the later
 *   procedures: test with VL_HAS_PROC before calling.
 * - Rectangles are top, left, bottom, right, with bottom and right exclusive; sizes are v (rows) and h
 *   (columns). Rates are 16.16 fixed point (1.0 = 0x10000).
 * - A handle is a pointer to a master pointer that points at the handle's bytes; a non-null handle has a
 *   non-null master pointer. Handles from newProc and buffers from allocateProc stay valid, and keep their
 *   addresses, until they are disposed of or freed, or until the plug-in is unloaded.
 * - Pixel data handed out by advanceState (inData, outData, maskData) stays valid until the next advanceState
 *   or the end of the selector call. Rows are rowBytes apart; the plug-in touches only the pixels of the
 *   rectangle the host wrote back.
 * - Procedures that can fail return a VlHostError: 0 succeeds; -128 is a user cancel, -108 and -12100 mean
 *   out of memory, anything else is a failure.
 *
 * What the plug-in refuses: a record shorter than this header's FilterRecord, and at "start" and "continue" a
 * document the record describes inconsistently: a depth other than 0, 8, 16 or 32 or one that does not fit
 * the image mode, negative plane counts or a transparency count other than 0 or 1, colour planes that do not
 * fit the mode, negative sizes, a filter rectangle turned over or reaching outside the image. The selector
 * then answers -1 and nothing of the host is called or written. A block or table shorter than its structure
 * here lacks its later fields and procedures: bigDocumentData, platformData and descriptorParameters are then
 * treated as absent. After advanceState, a rectangle written back turned over, or rows shorter than the
 * pixels of the rectangle need (or no data), fail the transfer with -1; so does a delivery that holds less of
 * the requested rectangle than lies inside the image (a request reaching outside the image gets only the
 * pixels inside it).
 */
#ifndef HALVO_VL_HOST_INTERFACE_H
#define HALVO_VL_HOST_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VL_HOST_INTERFACE_VERSION 1

/* True when table is not null and was filled at least up to and including member. */
#define VL_HAS_FIELD(table, member)                                                                            \
    ((table) != NULL && (table)->structSize >= offsetof(__typeof__(*(table)), member) + sizeof((table)->member))

/* True when table is not null, was filled at least up to member, and member is not null. */
#define VL_HAS_PROC(table, member) (VL_HAS_FIELD(table, member) && (table)->member != NULL)

typedef int32_t VlHostError;

enum
{
    vlNoError = 0,
    vlMemoryFullError = -108,
    vlUserCanceledError = -128,
    vlOutOfMemoryError = -12100,
    vlParameterError = -50,
    vlFailedError = -1
};

/* Selectors of the entry point. */
enum
{
    vlSelectorAbout = 0,
    vlSelectorParameters = 1,
    vlSelectorPrepare = 2,
    vlSelectorStart = 3,
    vlSelectorContinue = 4,
    vlSelectorFinish = 5
};

/* imageMode values. */
enum
{
    vlModeBitmap = 0,
    vlModeGrayScale = 1,
    vlModeIndexedColor = 2,
    vlModeRGB = 3,
    vlModeCMYK = 4,
    vlModeHSL = 5,
    vlModeHSB = 6,
    vlModeMultichannel = 7,
    vlModeDuotone = 8,
    vlModeLab = 9,
    vlModeGray16 = 10,
    vlModeRGB48 = 11,
    vlModeLab48 = 12,
    vlModeCMYK64 = 13,
    vlModeDeepMultichannel = 14,
    vlModeDuotone16 = 15,
    vlModeRGB96 = 16,
    vlModeGray32 = 17
};

/* filterCase values: what the filter works on. */
enum
{
    vlFilterCaseUnsupported = 0,
    vlFilterCaseFlatImageNoSelection = 1,
    vlFilterCaseFlatImageWithSelection = 2,
    vlFilterCaseFloatingSelection = 3,
    vlFilterCaseEditableTransparencyNoSelection = 4,
    vlFilterCaseEditableTransparencyWithSelection = 5,
    vlFilterCaseProtectedTransparencyNoSelection = 6,
    vlFilterCaseProtectedTransparencyWithSelection = 7
};

/* playInfo values of the descriptor parameters. */
enum
{
    vlPlayDontDisplay = 0,
    vlPlayDisplay = 1,
    vlPlaySilent = 2
};

/* Colour spaces of the colour services. */
enum
{
    vlSpaceChosenByUser = -1,
    vlSpaceRGB = 0,
    vlSpaceHSB = 1,
    vlSpaceCMYK = 2,
    vlSpaceLab = 3,
    vlSpaceGray = 4,
    vlSpaceHSL = 5,
    vlSpaceXYZ = 6
};

/* Selectors of the colour services. */
enum
{
    vlColorChooseColor = 0,
    vlColorConvertColor = 1
};

typedef struct VlRect16
{
    int16_t top, left, bottom, right;
} VlRect16;

typedef struct VlPoint16
{
    int16_t v, h;
} VlPoint16;

typedef struct VlRect32
{
    int32_t top, left, bottom, right;
} VlRect32;

typedef struct VlPoint32
{
    int32_t v, h;
} VlPoint32;

typedef struct VlRGBColor16
{
    uint16_t red, green, blue;
} VlRGBColor16;

typedef int32_t VlFixed;
typedef char** VlHandle;
typedef void* BufferID;

/* Four-character codes as one 32-bit value, first character in the high byte: VL_FOURCC('8','B','I','M'). */
#define VL_FOURCC(a, b, c, d)                                                                                  \
    (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) |        \
     (uint32_t)(uint8_t)(d))

/* ---- Record procedures ---- */

/* Non-zero when the user asked to stop. */
typedef uint8_t (*VlTestAbortProc)(void);
/* done of total steps. */
typedef void (*VlProgressProc)(int32_t done, int32_t total);
/* Delivers the requested rectangles (inRect, outRect, maskRect) and takes back the previous output. */
typedef VlHostError (*VlAdvanceStateProc)(void);

typedef struct VlBufferProcs
{
    uint32_t structSize;
    uint32_t version;
    /* size bytes (never negative); *bufferID receives the buffer. */
    VlHostError (*allocateProc)(int32_t size, BufferID* bufferID);
    /* The buffer's bytes; null when it cannot be locked. */
    void* (*lockProc)(BufferID bufferID, uint8_t moveHigh);
    void (*unlockProc)(BufferID bufferID);
    void (*freeProc)(BufferID bufferID);
    /* Bytes the host would still hand out. */
    int32_t (*spaceProc)(void);
} VlBufferProcs;

typedef struct VlHandleProcs
{
    uint32_t structSize;
    uint32_t version;
    /* A new handle of size bytes (zeroed), or null. */
    VlHandle (*newProc)(int32_t size);
    void (*disposeProc)(VlHandle handle);
    /* The handle's size in bytes; 0 for null. */
    int32_t (*getSizeProc)(VlHandle handle);
    VlHostError (*setSizeProc)(VlHandle handle, int32_t newSize);
    /* The handle's bytes (the master pointer's target). */
    char* (*lockProc)(VlHandle handle, uint8_t moveHigh);
    void (*unlockProc)(VlHandle handle);
} VlHandleProcs;

typedef struct VlPropertyProcs
{
    uint32_t structSize;
    uint32_t version;
    /* A property of the document or host: a number in *simpleProperty, or a new handle in *complexProperty,
       which the caller disposes of. */
    VlHostError (*getPropertyProc)(uint32_t signature, uint32_t key, int32_t index, intptr_t* simpleProperty,
                                   VlHandle* complexProperty);
    VlHostError (*setPropertyProc)(uint32_t signature, uint32_t key, int32_t index, intptr_t simpleProperty,
                                   VlHandle complexProperty);
} VlPropertyProcs;

/* The argument of the colour services: 56 bytes. */
typedef struct ColorServicesInfo
{
    int32_t infoSize;
    int16_t selector;    /* vlColorChooseColor or vlColorConvertColor */
    int16_t sourceSpace; /* vlSpace... */
    int16_t resultSpace; /* vlSpace...; vlSpaceChosenByUser lets the picker's user choose */
    uint8_t resultGamutInfoValid;
    uint8_t resultInGamut;
    void* reservedSourceSpaceInfo;
    void* reservedResultSpaceInfo;
    int16_t colorComponents[4]; /* in and out; 0..255 for RGB, Gray and CMYK */
    void* reserved;
    union
    {
        const uint16_t* pickerPrompt; /* zero-terminated UTF-16, or null */
        int32_t specialColorID;
    } selectorParameter;
} ColorServicesInfo;

#ifdef __cplusplus
static_assert(sizeof(ColorServicesInfo) == 56, "the colour services take 56 bytes");
#else
_Static_assert(sizeof(ColorServicesInfo) == 56, "the colour services take 56 bytes");
#endif

typedef VlHostError (*VlColorServicesProc)(ColorServicesInfo* info);

/* Pixels handed to displayPixels. */
typedef struct PSPixelMap
{
    int32_t version;
    VlRect32 bounds;
    int32_t imageMode;
    int32_t rowBytes;
    int32_t colBytes;
    int32_t planeBytes;
    void* baseAddr;
    void* reserved[4]; /* zero */
} PSPixelMap;

/* Where displayPixels draws (its platformContext): 24-bit rows of blue, green, red, top row first, each row
   padded to a multiple of 4 bytes. Owned by the plug-in. */
typedef struct VlDisplayContext
{
    uint32_t structSize;
    int32_t width;
    int32_t height;
    int32_t rowBytes;
    uint8_t* bits;
} VlDisplayContext;

/* Draws srcRect of source at (dstRow, dstCol) of the display context, colour-corrected for the display. */
typedef VlHostError (*VlDisplayPixelsProc)(const PSPixelMap* source, const VlRect32* srcRect, int32_t dstRow,
                                           int32_t dstCol, void* platformContext);

typedef struct VlPlatformData
{
    uint32_t structSize;
    uint32_t version;
    /* The host's native window (an X11 window id here), or 0. */
    uint64_t hwnd;
} VlPlatformData;

typedef struct VlDescriptorParameters
{
    uint32_t structSize;
    uint32_t version;
    int32_t playInfo;   /* vlPlay... */
    int32_t recordInfo; /* how the host records the run; left as the host set it */
    VlHandle descriptor; /* the descriptor of a replay, or null; the plug-in may replace it */
} VlDescriptorParameters;

typedef struct VlBigDocumentData
{
    uint32_t structSize;
    uint32_t version;
    VlPoint32 wholeSize32;
    VlRect32 filterRect32;
    VlRect32 inRect32;
    VlRect32 outRect32;
    VlRect32 maskRect32;
    VlPoint32 imageSize32;
    /* Set by the plug-in: from then on the host reads and writes the 32-bit fields instead of the 16-bit ones. */
    uint8_t PluginUsing32BitCoordinates;
} VlBigDocumentData;

/* ---- Suites ---- */

typedef struct VlBasicSuite
{
    uint32_t structSize;
    uint32_t version;
    /* *suite receives the suite's table; every successful acquire is released once with the same arguments. */
    VlHostError (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    VlHostError (*ReleaseSuite)(const char* name, int32_t version);
} VlBasicSuite;

#define VL_CHANNEL_PORTS_SUITE "Photoshop ChannelPorts Suite for Plug-ins"
#define VL_CHANNEL_PORTS_SUITE_VERSION 3
#define VL_ACTION_CONTROL_SUITE "61e608b0-40fd-11d1-8da3-00c04fd5f7ee"
#define VL_ACTION_CONTROL_SUITE_VERSION 1
#define VL_ACTION_DESCRIPTOR_SUITE "df135115-c769-11d0-8079-00c04fd7ec47"
#define VL_ACTION_DESCRIPTOR_SUITE_VERSION 2
#define VL_HANDLE_SUITE "Photoshop Handle Suite for Plug-ins"
#define VL_HANDLE_SUITE_VERSION 2
#define VL_COLOR_SPACE_SUITE "Photoshop ColorSpace Suite for Plug-ins"
#define VL_COLOR_SPACE_SUITE_VERSION 1
#define VL_ZSTRING_SUITE "AS ZString Suite"
#define VL_ZSTRING_SUITE_VERSION 1

/* Held by the plug-in for a call; it reads nothing through them. */
typedef struct VlChannelPortsSuite
{
    uint32_t structSize;
    uint32_t version;
} VlChannelPortsSuite;

typedef struct VlColorSpaceSuite
{
    uint32_t structSize;
    uint32_t version;
} VlColorSpaceSuite;

typedef struct VlActionControlSuite
{
    uint32_t structSize;
    uint32_t version;
    /* The host's type ID of a string ID. */
    VlHostError (*StringIDToTypeID)(const char* stringID, uint32_t* typeID);
} VlActionControlSuite;

typedef struct VlDescriptorObject* VlDescriptor;
typedef struct VlZStringObject* VlZString;

/* Descriptor item types. */
#define VL_TYPE_BOOLEAN VL_FOURCC('b', 'o', 'o', 'l')
#define VL_TYPE_INTEGER VL_FOURCC('l', 'o', 'n', 'g')
#define VL_TYPE_FLOAT VL_FOURCC('d', 'o', 'u', 'b')
#define VL_TYPE_TEXT VL_FOURCC('T', 'E', 'X', 'T')

typedef struct VlActionDescriptorSuite
{
    uint32_t structSize;
    uint32_t version;
    VlHostError (*Make)(VlDescriptor* descriptor);
    VlHostError (*Free)(VlDescriptor descriptor);
    /* A new descriptor read from a handle, and a new handle holding a descriptor; the handle is the caller's. */
    VlHostError (*HandleToDescriptor)(VlHandle handle, VlDescriptor* descriptor);
    VlHostError (*AsHandle)(VlDescriptor descriptor, VlHandle* handle);
    VlHostError (*GetCount)(VlDescriptor descriptor, uint32_t* count);
    VlHostError (*GetKey)(VlDescriptor descriptor, uint32_t index, uint32_t* key);
    VlHostError (*GetType)(VlDescriptor descriptor, uint32_t key, uint32_t* type);
    VlHostError (*HasKey)(VlDescriptor descriptor, uint32_t key, uint8_t* hasKey);
    VlHostError (*GetInteger)(VlDescriptor descriptor, uint32_t key, int32_t* value);
    VlHostError (*GetFloat)(VlDescriptor descriptor, uint32_t key, double* value);
    VlHostError (*GetBoolean)(VlDescriptor descriptor, uint32_t key, uint8_t* value);
    /* A new string the caller releases. */
    VlHostError (*GetZString)(VlDescriptor descriptor, uint32_t key, VlZString* value);
    VlHostError (*PutInteger)(VlDescriptor descriptor, uint32_t key, int32_t value);
    VlHostError (*PutFloat)(VlDescriptor descriptor, uint32_t key, double value);
    VlHostError (*PutBoolean)(VlDescriptor descriptor, uint32_t key, uint8_t value);
    VlHostError (*PutZString)(VlDescriptor descriptor, uint32_t key, VlZString value);
    /* 8-bit text, zero-terminated. */
    VlHostError (*PutString)(VlDescriptor descriptor, uint32_t key, const char* value);
} VlActionDescriptorSuite;

typedef struct VlHandleSuite
{
    uint32_t structSize;
    uint32_t version;
    VlHandle (*New)(int32_t size);
    void (*Dispose)(VlHandle handle);
    int32_t (*GetSize)(VlHandle handle);
} VlHandleSuite;

typedef struct VlZStringSuite
{
    uint32_t structSize;
    uint32_t version;
    /* A new string of length UTF-16 units. */
    VlHostError (*MakeFromUnicode)(const uint16_t* text, size_t length, VlZString* string);
    VlHostError (*Release)(VlZString string);
    /* UTF-16 units without the terminating zero. */
    VlHostError (*LengthAsUnicodeCString)(VlZString string, size_t* length);
    /* Copies the string and a terminating zero into buffer of bufferLength units. */
    VlHostError (*AsUnicodeCString)(VlZString string, uint16_t* buffer, size_t bufferLength);
} VlZStringSuite;

/* ---- The record ---- */

typedef struct FilterRecord
{
    uint32_t structSize;
    uint32_t version;

    /* Run services. */
    VlTestAbortProc abortProc;
    VlProgressProc progressProc;
    VlAdvanceStateProc advanceState;
    VlDisplayPixelsProc displayPixels;
    VlColorServicesProc colorServices;
    VlBufferProcs* bufferProcs;
    VlHandleProcs* handleProcs;
    VlPropertyProcs* propertyProcs;
    const VlBasicSuite* sSPBasic;
    VlPlatformData* platformData;
    VlDescriptorParameters* descriptorParameters;
    VlBigDocumentData* bigDocumentData;

    /* The plug-in's repeat parameters: kept by the host between runs of the filter and handed back. */
    VlHandle parameters;
    /* Bytes of memory the plug-in may expect; it may lower it at prepare. */
    int32_t maxSpace;

    /* The document. */
    int16_t imageMode;
    int16_t depth; /* bits per channel: 8, 16 or 32; 0 means 8 */
    int16_t filterCase;
    int16_t planes;
    VlPoint16 imageSize;
    VlPoint16 wholeSize;
    VlRect16 filterRect;
    VlRGBColor16 background;
    VlRGBColor16 foreground;
    uint8_t isFloating;
    uint8_t haveMask;
    /* Set by the host; a plug-in that applies the selection itself clears it. */
    uint8_t autoMask;
    uint8_t reserved0;
    int16_t inLayerPlanes;
    int16_t inTransparencyMask;
    int16_t inNonLayerPlanes;
    int16_t outLayerPlanes;
    int16_t outTransparencyMask;
    int16_t outNonLayerPlanes;

    /* Requests (set by the plug-in before advanceState) and the data delivered for them. */
    VlRect16 inRect;
    int16_t inLoPlane;
    int16_t inHiPlane;
    VlFixed inputRate;
    void* inData;
    int32_t inRowBytes;

    VlRect16 outRect;
    int16_t outLoPlane;
    int16_t outHiPlane;
    void* outData;
    int32_t outRowBytes;

    VlRect16 maskRect;
    VlFixed maskRate;
    void* maskData;
    int32_t maskRowBytes;
} FilterRecord;

/* The plug-in's entry point, called once per selector; *result receives 0 on success, a negative error code, or
   1 for a failure or cancel that the plug-in reported itself. data is the host's word for the plug-in; ours keeps
   its state itself. */
typedef void (*VlPluginEntryPoint)(int16_t selector, FilterRecord* record, intptr_t* data, int16_t* result);

#ifdef __cplusplus
}
#endif

#endif
