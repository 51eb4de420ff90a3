#pragma once

#include <QString>

// The names Sorvel looks for in a settings document. Every comparison with them is exact and
// case-sensitive.
namespace SettingDocumentVocabulary
{
inline const QString kNewStyleRoot = QStringLiteral("setting");
inline const QString kOldStyleRoot = QStringLiteral("oldstyle_setting");
inline const QString kSetAttribute = QStringLiteral("set");
inline const QString kFilterAttribute = QStringLiteral("filter");
inline const QString kNameAttribute = QStringLiteral("name");
// The one sibling product whose settings live in a folder the user points to.
inline const QString kPrismelProduct = QStringLiteral("Prismel 4000");
inline const QString kPrismelSettingsFolder = QStringLiteral("Prismel 4000 Settings");
} // namespace SettingDocumentVocabulary
