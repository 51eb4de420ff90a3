#include "dialog/FilterDialog.h"

#include "dialog/FilterDialogInternals.h"
#include "dialog/HandleDialogKey.h"
#include "dialog/Preview.h"
#include "dialog/PreviewView.h"
#include "image/app/BaseGraphicsApplication.h"
#include "settings/SettingsTreeWidget.h"

#include <QApplication>

// FilterDialog: construction and destruction, the defaults a derived dialog overrides, the window title and
// the dialog's keys. The other parts are in FilterDialog<Part>.cpp (see FilterDialog.h).

namespace halvo::filterdialog
{

GeneralFilter* Live()
{
    return CurrentGeneralFilter;
}

IHostAdapter* Host()
{
    return Live() != nullptr ? Live()->host : nullptr;
}

Filter* LiveFilter()
{
    return Live() != nullptr ? Live()->filter.get() : nullptr;
}

ParameterMap& CurrentMap()
{
    static ParameterMap none;
    return Live() != nullptr ? Live()->currentParameters : none;
}

QString ShortName()
{
    return LiveFilter() != nullptr ? LiveFilter()->GetShortName() : QString();
}

QIcon ToolIcon(const char* normal, const char* active)
{
    QIcon icon;
    icon.addFile(QString::fromLatin1(normal), QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(QString::fromLatin1(active), QSize(), QIcon::Active, QIcon::Off);
    return icon;
}

} // namespace halvo::filterdialog

using namespace halvo::filterdialog;

FilterDialog::FilterDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FilterDialog"));
    setWindowIcon(BaseGraphicsApplication::ApplicationIcon());
    if (Live() != nullptr)
    {
        connect(Live(), &GeneralFilter::newSettingLoaded, this, &FilterDialog::OnNewSettingLoaded);
    }
    connect(&redrawTimer, &QTimer::timeout, this, &FilterDialog::RedrawTimerTimeout);
    // No preview step before the first change restarts the clock.
    step1Emitted = true;
    step2Emitted = true;
    redrawTimer.start(kRedrawTickMs);
    qApp->installEventFilter(this);
    currentTool = 0;
}

FilterDialog::~FilterDialog()
{
    qApp->removeEventFilter(this);
    // The derived dialog is gone already and the children go one by one from here: first nothing may call
    // back into the dialog (the trees' selections, the clock, the filter's notices, the preview's requests),
    // then the preview stops, serving no event while its renderer winds down.
    for (SettingsTreeWidget* tree : {factoryTree, userTree})
    {
        if (tree != nullptr)
        {
            disconnect(tree, nullptr, this, nullptr);
        }
    }
    redrawTimer.stop();
    if (Live() != nullptr)
    {
        disconnect(Live(), nullptr, this, nullptr);
    }
    if (preview != nullptr)
    {
        disconnect(preview, nullptr, this, nullptr);
        delete previewView;
        previewView = nullptr;
        delete preview;
        preview = nullptr;
    }
}

void InitializeFilterDialog(FilterDialog* dialog)
{
    dialog->CreateButtonBox();
    dialog->RestoreDialogState();
    dialog->UpdateWindowTitle();
}

void FilterDialog::CreateParameterControls() {}

void FilterDialog::SetValueWithKey(int key, QVariant value)
{
    (void)key;
    (void)value;
}

int FilterDialog::GetControlPanelWidth()
{
    return 300;
}

void FilterDialog::UpdateWindowTitle()
{
    const int index = LiveFilter() != nullptr ? LiveFilter()->filterIndex : -1;
    QString title =
        QStringLiteral("Vorlund %1 | %2")
            .arg(BaseGraphicsApplication::ProductName(), BaseGraphicsApplication::ProductFamilyName(index));
    const ParameterMap& map = CurrentMap();
    const QString category = map.value(SettingCategoryKey).toString();
    if (!category.isEmpty())
    {
        title += QStringLiteral(" | ") + category;
    }
    const QString name = map.value(SettingNameKey).toString();
    if (!name.isEmpty())
    {
        title += QStringLiteral(" | ") + name;
    }
    if (map.value(SettingModifiedKey).toBool())
    {
        title += tr(" (modified)");
    }
    setWindowTitle(title);
}

bool FilterDialog::eventFilter(QObject* watched, QEvent* event)
{
    return HandleDialogKey(*this, watched, event) || QDialog::eventFilter(watched, event);
}
