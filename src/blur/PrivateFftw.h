#pragma once

#include "blur/FftwFunctions.h"

#include <string>

// A second copy of the process's FFTW library, loaded into a link-map namespace of its own (dlmopen with
// LM_ID_NEWLM), with its own planner, wisdom and memory. FFTW's planner is one global state per loaded
// library that only one thread at a time may use, and measuring a size holds it for seconds; in this copy
// it holds up no render, which plans in the process's own copy meanwhile. What it measures reaches the
// process as wisdom text: both copies are the same file, so each reads the other's wisdom.
//
// The copy's planner is not thread-safe either: one caller at a time (FftwPlanCache serialises them). It
// is loaded once and never unloaded, and uses nothing of the process but its own code, so a thread may
// still be measuring in it while the process exits.
class PrivateFftw
{
public:
    // The copy, loaded by the first call; null where it cannot be loaded (no dlmopen namespace left, or no
    // shared FFTW library to load again), and then measuring is left out. Thread-safe.
    static PrivateFftw* Instance();

    PrivateFftw(const PrivateFftw&) = delete;
    PrivateFftw& operator=(const PrivateFftw&) = delete;

    // The copy's planning calls, for plans and memory that stay within the copy.
    const FftwFunctions& Functions() const { return functions; }
    // Bounds the time each following plan may spend measuring; FFTW_NO_TIMELIMIT lifts the bound.
    void SetTimeLimit(double seconds) const { setTimeLimit(seconds); }
    // Forgets every plan the copy has measured.
    void ForgetWisdom() const { forgetWisdom(); }
    // Adds FFTW's wisdom text to the copy's; a damaged text adds nothing.
    void ImportWisdom(const std::string& text) const { importWisdom(text.c_str()); }
    // The copy's wisdom as FFTW's text. Raises std::bad_alloc.
    std::string ExportWisdom() const;

private:
    PrivateFftw() = default;
    static PrivateFftw* Load();

    FftwFunctions functions;
    decltype(&fftwf_set_timelimit) setTimeLimit = nullptr;
    decltype(&fftwf_forget_wisdom) forgetWisdom = nullptr;
    decltype(&fftwf_export_wisdom) exportWisdom = nullptr;
    decltype(&fftwf_import_wisdom_from_string) importWisdom = nullptr;
};
