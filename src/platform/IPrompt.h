#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

enum class PromptIcon
{
    None,
    Information,
    Warning,
    Critical,
    Question,
};

enum class PromptButtons
{
    Ok,
    YesNo,
};

enum class PromptAnswer
{
    Ok,
    Yes,
    No,
    Closed, // the box was closed without a button
};

// An RGB colour of a colour picker, each component 0..255.
struct PromptColor
{
    int red = 0;
    int green = 0;
    int blue = 0;
};

// Everything a program asks or tells its user in a modal box: message boxes and the folder picker. The
// real implementation shows Qt dialogs (WidgetPrompt); tests and headless runs answer from a script
// (ScriptedPrompt). Called on the GUI thread only; every call blocks until it is answered.
class IPrompt
{
public:
    virtual ~IPrompt() = default;

    // A message box with no owner window. defaultAnswer names the button that Enter presses.
    virtual PromptAnswer ShowMessage(const QString& title, const QString& text, PromptIcon icon,
                                     PromptButtons buttons, PromptAnswer defaultAnswer) = 0;

    // A folder picker that admits file-system folders only. initialSelection, when set, is called once
    // as the picker opens and answers the folder to preselect (empty: none). True and the chosen folder's
    // path when the user chose one; false when the picker was cancelled.
    virtual bool ChooseFolder(const QString& title, const std::function<QString()>& initialSelection,
                              QString* folder) = 0;

    // The same box and picker owned by a window (centred on it and modal to it). Prompts that show no
    // windows ignore the owner.
    virtual PromptAnswer ShowMessageFor(QWidget* owner, const QString& title, const QString& text,
                                        PromptIcon icon, PromptButtons buttons, PromptAnswer defaultAnswer)
    {
        static_cast<void>(owner);
        return ShowMessage(title, text, icon, buttons, defaultAnswer);
    }
    virtual bool ChooseFolderFor(QWidget* owner, const QString& title,
                                 const std::function<QString()>& initialSelection, QString* folder)
    {
        static_cast<void>(owner);
        return ChooseFolder(title, initialSelection, folder);
    }

    // A picker of existing files owned by a window, opened in folder with a name filter ("Images (*.tif)").
    // True and the chosen paths when the user chose at least one; false when the picker was cancelled.
    // Prompts without a picker answer as if it was cancelled.
    virtual bool ChooseFiles(QWidget* owner, const QString& caption, const QString& folder, const QString& filter,
                             QStringList* files)
    {
        static_cast<void>(owner);
        static_cast<void>(caption);
        static_cast<void>(folder);
        static_cast<void>(filter);
        static_cast<void>(files);
        return false;
    }

    // A colour picker over the application's active window, opened on initial. True and the chosen colour
    // when the user chose one; false, with chosen untouched, when the picker was cancelled. Prompts without
    // a picker answer as if it was cancelled.
    virtual bool ChooseColor(const PromptColor& initial, PromptColor* chosen)
    {
        static_cast<void>(initial);
        static_cast<void>(chosen);
        return false;
    }
};
