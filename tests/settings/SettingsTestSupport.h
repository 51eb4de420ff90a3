#pragma once

// What the settings-browser tests share: a live Halvo filter on temporary factory and user folders with an
// isolated settings store, a prompt that answers from a list and records every box, document writers and a
// helper that acts on a modal dialog once it shows.

#include "filter/GeneralFilter.h"
#include "filter/Halvo.h"
#include "filter/SettingsDocument.h"
#include "platform/IPrompt.h"
#include "settings/SettingsPrompt.h"
#include "support/TemporaryAppDataFolders.h"
#include "support/TemporarySettingsStore.h"
#include "support/WhenShown.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVariantMap>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace settings_test
{

constexpr int kAmount = FourCharCode("HVmb");
constexpr int kName = FourCharCode("SEna");
constexpr int kCategory = FourCharCode("SEca");
constexpr int kNames = FourCharCode("SEls");
constexpr int kCategories = FourCharCode("SElc");
constexpr int kDescriptions = FourCharCode("SEld");
constexpr int kUser = FourCharCode("SEus");

// One box or picker the code under test showed.
struct ShownPrompt
{
    bool folderPicker = false;
    QWidget* owner = nullptr;
    QString ownerClass; // the owner's class, read while it lived
    QString title;
    QString text;
    PromptIcon icon = PromptIcon::None;
    PromptButtons buttons = PromptButtons::Ok;
    PromptAnswer defaultAnswer = PromptAnswer::Ok;
    QString preselected;
};

// Answers boxes from a list (the default button when it runs out) and pickers from a list of folders (empty:
// cancelled); records everything shown.
class RecordingPrompt : public IPrompt
{
public:
    RecordingPrompt() { SetSettingsPrompt(this); }
    ~RecordingPrompt() override { SetSettingsPrompt(nullptr); }
    RecordingPrompt(const RecordingPrompt&) = delete;
    RecordingPrompt& operator=(const RecordingPrompt&) = delete;

    PromptAnswer ShowMessage(const QString& title, const QString& text, PromptIcon icon, PromptButtons buttons,
                             PromptAnswer defaultAnswer) override
    {
        return ShowMessageFor(nullptr, title, text, icon, buttons, defaultAnswer);
    }
    bool ChooseFolder(const QString& title, const std::function<QString()>& initialSelection,
                      QString* folder) override
    {
        return ChooseFolderFor(nullptr, title, initialSelection, folder);
    }
    PromptAnswer ShowMessageFor(QWidget* owner, const QString& title, const QString& text, PromptIcon icon,
                                PromptButtons buttons, PromptAnswer defaultAnswer) override
    {
        shown.push_back({false, owner, owner != nullptr ? owner->metaObject()->className() : QString(), title, text,
                         icon, buttons, defaultAnswer, QString()});
        if (answers.empty())
        {
            return defaultAnswer;
        }
        const PromptAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool ChooseFolderFor(QWidget* owner, const QString& title, const std::function<QString()>& initialSelection,
                         QString* folder) override
    {
        ShownPrompt entry;
        entry.folderPicker = true;
        entry.owner = owner;
        entry.ownerClass = owner != nullptr ? owner->metaObject()->className() : QString();
        entry.title = title;
        entry.preselected = initialSelection ? initialSelection() : QString();
        shown.push_back(entry);
        const QString chosen = folders.empty() ? QString() : folders.front();
        if (!folders.empty())
        {
            folders.pop_front();
        }
        if (chosen.isEmpty())
        {
            return false;
        }
        *folder = chosen;
        return true;
    }

    // The texts of the boxes shown, in order.
    QStringList Texts() const
    {
        QStringList texts;
        for (const ShownPrompt& entry : shown)
        {
            if (!entry.folderPicker)
            {
                texts.append(entry.text);
            }
        }
        return texts;
    }

    std::deque<PromptAnswer> answers;
    std::deque<QString> folders;
    std::vector<ShownPrompt> shown;
};

// The tree's items as texts, top-level settings by name and the others as "category/name", in tree order.
inline QStringList Listing(const QTreeWidget& tree)
{
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
    {
        const QTreeWidgetItem* top = tree.topLevelItem(i);
        if (top->childCount() == 0)
        {
            texts.append(top->text(0));
        }
        for (int c = 0; c < top->childCount(); ++c)
        {
            texts.append(top->text(0) + QLatin1Char('/') + top->child(c)->text(0));
        }
    }
    return texts;
}

// The item of a setting, or with an empty name the category item; null when there is none.
inline QTreeWidgetItem* Find(QTreeWidget& tree, const QString& category, const QString& name)
{
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
    {
        QTreeWidgetItem* top = tree.topLevelItem(i);
        if (category.isEmpty() && top->childCount() == 0 && top->text(0) == name)
        {
            return top;
        }
        if (!category.isEmpty() && top->text(0) == category)
        {
            if (name.isEmpty())
            {
                return top;
            }
            for (int c = 0; c < top->childCount(); ++c)
            {
                if (top->child(c)->text(0) == name)
                {
                    return top->child(c);
                }
            }
        }
    }
    return nullptr;
}

// The bytes of the file at path; empty when it cannot be read.
inline QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using halvo_test::WhenShown;

// A live Halvo filter (the settings browser reaches it through CurrentGeneralFilter) whose factory and user
// application-data folders lie in a temporary folder, with an isolated settings store and the en_US locale.
class LiveFilterFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        general.filter = CreateHalvoFilter(0);
        general.filter->GetDefaultParameters(general.currentParameters);
        CurrentGeneralFilter = &general;
    }

    void TearDown() override
    {
        CurrentGeneralFilter = nullptr;
        QLocale::setDefault(oldLocale);
    }

    // <root>/common/Vorlund/Halvo 2/Halvo, made.
    QString FactoryFolder()
    {
        const QString folder = root.filePath(QStringLiteral("common/Vorlund/Halvo 2/Halvo"));
        QDir().mkpath(folder);
        return folder;
    }
    // <root>/user/Vorlund/Halvo 2/Halvo, made.
    QString UserFolder()
    {
        const QString folder = root.filePath(QStringLiteral("user/Vorlund/Halvo 2/Halvo"));
        QDir().mkpath(folder);
        return folder;
    }

    // The factory defaults as a setting of that identity, with the amount given.
    ParameterMap Setting(const QString& name, const QString& category, const QString& description = QString(),
                         int amount = 20)
    {
        ParameterMap map;
        general.filter->GetDefaultParameters(map);
        map.insert(kName, name);
        map.insert(kCategory, category);
        map.insert(kNames, QVariantMap{{QStringLiteral("en_US"), name}});
        map.insert(kCategories, QVariantMap{{QStringLiteral("en_US"), category}});
        map.insert(kDescriptions, QVariantMap{{QStringLiteral("en_US"), description}});
        map.insert(kAmount, amount);
        return map;
    }

    // Writes a document into folder under fileName and returns its path.
    QString WriteDocument(const QString& folder, const QString& fileName, const QString& name,
                          const QString& category, const QString& description = QString(), int amount = 20)
    {
        const QString path = folder + QLatin1Char('/') + fileName;
        EXPECT_TRUE(WriteSettingFile(path, Setting(name, category, description, amount))) << path.toStdString();
        return path;
    }

    // Reads a document back; empty when it cannot be read.
    static ParameterMap ReadDocument(const QString& path)
    {
        ParameterMap map;
        if (!ReadSettingFile(path, map))
        {
            return ParameterMap();
        }
        return map;
    }

    QTemporaryDir root;
    halvo_test::TemporaryAppDataFolders appData{root.path()};
    halvo_test::TemporarySettingsStore store;
    GeneralFilter general;

private:
    QLocale oldLocale;
};

} // namespace settings_test
