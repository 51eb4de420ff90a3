#include "blur/PrivateFftw.h"

#include <dlfcn.h>

#include <cstring>
#include <new>

namespace
{
// The file of the process's own FFTW, so that the copy is the very same library and its wisdom fits; the
// soname where the process's FFTW is not a shared library of its own.
const char* ProcessLibraryFile()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&fftwf_plan_many_dft_r2c), &info) != 0 && info.dli_fname != nullptr)
    {
        const char* slash = std::strrchr(info.dli_fname, '/');
        const char* name = slash != nullptr ? slash + 1 : info.dli_fname;
        if (std::strncmp(name, "libfftw3f.so", 12) == 0)
            return info.dli_fname;
    }
    return "libfftw3f.so.3";
}

template <typename Function>
bool Resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Gathers the exported text; FFTW's C code calls this, so nothing may be thrown through it.
struct ExportedText
{
    std::string text;
    bool failed = false;

    static void Append(char c, void* data)
    {
        auto* exported = static_cast<ExportedText*>(data);
        if (exported->failed)
            return;
        try
        {
            exported->text.push_back(c);
        }
        catch (...)
        {
            exported->failed = true;
        }
    }
};
} // namespace

PrivateFftw* PrivateFftw::Instance()
{
    // Never destroyed: a measuring thread may still use it during exit.
    static PrivateFftw* const instance = Load();
    return instance;
}

PrivateFftw* PrivateFftw::Load()
{
    void* library = dlmopen(LM_ID_NEWLM, ProcessLibraryFile(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    auto* copy = new (std::nothrow) PrivateFftw;
    const char* versionText = nullptr;
    const bool resolved =
        copy != nullptr && Resolve(library, "fftwf_plan_many_dft_r2c", copy->functions.planManyR2c) &&
        Resolve(library, "fftwf_plan_many_dft", copy->functions.planMany) &&
        Resolve(library, "fftwf_plan_many_dft_c2r", copy->functions.planManyC2r) &&
        Resolve(library, "fftwf_destroy_plan", copy->functions.destroyPlan) &&
        Resolve(library, "fftwf_malloc", copy->functions.malloc) &&
        Resolve(library, "fftwf_free", copy->functions.free) &&
        Resolve(library, "fftwf_set_timelimit", copy->setTimeLimit) &&
        Resolve(library, "fftwf_forget_wisdom", copy->forgetWisdom) &&
        Resolve(library, "fftwf_export_wisdom", copy->exportWisdom) &&
        Resolve(library, "fftwf_import_wisdom_from_string", copy->importWisdom) &&
        (versionText = static_cast<const char*>(dlsym(library, "fftwf_version"))) != nullptr;
    // A copy of its own (not the process's library handed back) of the same version, whose wisdom the
    // process can read.
    if (!resolved || copy->functions.planManyR2c == &fftwf_plan_many_dft_r2c ||
        std::strcmp(versionText, fftwf_version) != 0)
    {
        delete copy;
        dlclose(library);
        return nullptr;
    }
    return copy;
}

std::string PrivateFftw::ExportWisdom() const
{
    ExportedText exported;
    exportWisdom(&ExportedText::Append, &exported);
    if (exported.failed)
        throw std::bad_alloc();
    return std::move(exported.text);
}
