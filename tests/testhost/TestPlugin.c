/* A tiny filter plug-in for the test host: inverts the filter rectangle of every plane and counts its runs in
   its parameters handle. */
#include "plugin/VlHostInterface.h"

#include <string.h>

static int32_t runs;

__attribute__((visibility("default"))) void TestPluginEntry(int16_t selector, FilterRecord* record, intptr_t* data,
                                                            int16_t* result)
{
    (void)data;
    if (selector == vlSelectorAbout)
    {
        return;
    }
    *result = 0;
    if (selector == vlSelectorStart)
    {
        runs = 0;
        if (record->parameters != NULL && record->handleProcs->getSizeProc(record->parameters) >= 4)
        {
            memcpy(&runs, *record->parameters, 4);
        }
        ++runs;
        /* The host lends the output prefilled with the image, so inverting it in place needs no input. */
        record->outRect = record->filterRect;
        record->outLoPlane = 0;
        record->outHiPlane = (int16_t)(record->planes - 1);
    }
    else if (selector == vlSelectorContinue)
    {
        const int bytes = record->depth == 16 ? 2 : 1;
        const int samples = (record->outRect.right - record->outRect.left) * (record->outHiPlane - record->outLoPlane + 1);
        for (int y = record->outRect.top; y < record->outRect.bottom; ++y)
        {
            uint8_t* row = (uint8_t*)record->outData + (size_t)(y - record->outRect.top) * record->outRowBytes;
            for (int i = 0; i < samples; ++i)
            {
                if (bytes == 1)
                {
                    row[i] = (uint8_t)(255 - row[i]);
                }
                else
                {
                    uint16_t v;
                    memcpy(&v, row + 2 * i, 2);
                    v = (uint16_t)(32768 - v);
                    memcpy(row + 2 * i, &v, 2);
                }
            }
        }
        memset(&record->outRect, 0, sizeof record->outRect);
        *result = (int16_t)record->advanceState();
    }
    else if (selector == vlSelectorFinish)
    {
        if (record->parameters == NULL)
        {
            record->parameters = record->handleProcs->newProc(4);
        }
        memcpy(*record->parameters, &runs, 4);
    }
}
