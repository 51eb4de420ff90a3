#pragma once

#include "image/VlColor.h"

#include <QVector>

#include <memory>

class ColorControl;

// The six colours chosen last with any colour control of the process, newest first. It is read from the
// settings group "ColorHistory" (keys "0" to "5") when made and written back there when destroyed, which
// happens when the last colour control that holds it goes; an application's quit writes it as well. GUI
// thread only.
class ColorHistory
{
public:
    // Six grey entries, replaced by those the settings store holds.
    ColorHistory();
    // Writes the entries to the store.
    ~ColorHistory();

    ColorHistory(const ColorHistory&) = delete;
    ColorHistory& operator=(const ColorHistory&) = delete;

    // Puts color first, dropping the oldest entry (no check for duplicates), and gives control's open menu
    // the new history icons.
    void Add(ColorControl* control, const VlColor& color);

    // Writes the entries to the settings group "ColorHistory".
    void Write() const;

    QVector<VlColor> entries;
};

// The history all colour controls share: empty until a colour control exists.
inline std::shared_ptr<ColorHistory> sharedHistory;
// The colour controls in existence; the last one to go writes the history.
inline int liveColorControls = 0;
