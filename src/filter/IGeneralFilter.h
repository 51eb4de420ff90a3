#pragma once

#include "image/ParameterMap.h"
#include "image/VlResult.h"

#include <QSize>
#include <QString>

// The filter entry object as a host sees it: what both hosts (the standalone application and the plug-in)
// call, in this order: CreateFilter, SetParameters (repeat parameters, scripting), RunDialog when a dialog
// is wanted, Render, GetParameters (to record what was used), DeleteGeneralFilter.
//
// Operations that can fail report through their first argument: 0 done, 1 cancelled, -1 failure, -108 out of
// memory. No operation lets an exception out. GUI thread only.
//
// The interface has no public destructor: hosts never delete through it, they call DeleteGeneralFilter.
class IGeneralFilter
{
public:
    // Runs the filter dialog modally: 0 accepted, 1 cancelled.
    virtual void RunDialog(VlResult& result) = 0;
    // The final render of the host's image with the current parameters, without a dialog.
    virtual void Render(VlResult& result) = 0;
    // Writes the given entries into the current parameters (other keys keep their values), or applies the
    // stored setting a map of exactly "SEca", "SEna", "SEus" and one more key names; then announces the new
    // parameters. -1, with nothing changed, when a named setting cannot be read.
    virtual void SetParameters(VlResult& result, const ParameterMap& parameters) = 0;
    // Replaces the map by the current parameters without the keys hosts never store (ExcludedParameterKeys).
    virtual void GetParameters(VlResult& result, ParameterMap& parameters) = 0;
    // The filter family name, "Halvo".
    virtual QString GetFilterName() = 0;
    // "Vorlund Halvo 2".
    virtual QString GetFilterId() = 0;
    // The product's folder of built-in settings, or empty text when it is not installed.
    virtual QString GetFactorySettingsFolder() = 0;
    // The product's folder of the user's settings, made when missing; empty text when it cannot be made.
    virtual QString GetUserSettingsFolder() = 0;
    // The answers of the filter (Filter) a host needs before it runs it.
    virtual bool FilterFlag1() = 0;
    virtual bool MaskFromTransparency() = 0;
    virtual bool SupportsCMYK() = 0;
    virtual bool SupportsGrayscale() = 0;
    virtual QSize GetMinimumSize() = 0;
    virtual bool RequiresSelectionOrTransparency() = 0;
    virtual bool RequiresSelection() = 0;
    virtual int GetNewLayerMode() = 0;

protected:
    ~IGeneralFilter() = default;
};
