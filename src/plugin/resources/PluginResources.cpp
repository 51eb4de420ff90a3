// The plug-in's resources, one data-only section per resource type and ID, for editors that read them from
// the file. Adds no symbol and no code.
#ifndef HALVO_PIPL_FILE
#error "HALVO_PIPL_FILE names the generated PiPL"
#endif
#ifndef HALVO_TERMINOLOGY_FILE
#error "HALVO_TERMINOLOGY_FILE names the generated terminology"
#endif

#include "PluginResourcesDigest.h"

asm("# resources " HALVO_RESOURCES_DIGEST "\n"
    ".pushsection .rsrc.PIPL.16301,\"a\",@progbits\n"
    ".incbin \"" HALVO_PIPL_FILE "\"\n"
    ".popsection\n"
    ".pushsection .rsrc.AETE.16301,\"a\",@progbits\n"
    ".incbin \"" HALVO_TERMINOLOGY_FILE "\"\n"
    ".popsection\n");
