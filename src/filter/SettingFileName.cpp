#include "filter/SettingFileName.h"

namespace halvo
{

QString SettingFileName(const QString& category, const QString& name)
{
    QString fileName = category.isEmpty() ? name : category + QStringLiteral("__") + name;
    fileName += QStringLiteral(".f1s");

    // One pass, so that a replacement's own digits and dashes are never replaced again.
    static const QString kReserved = QStringLiteral("\\:<>/|\"*?'");
    QString escaped;
    escaped.reserve(fileName.size() + 8);
    for (QChar c : fileName)
    {
        const qsizetype index = kReserved.indexOf(c);
        if (index < 0)
        {
            escaped += c;
        }
        else
        {
            escaped += QStringLiteral("-%1-").arg(index + 1);
        }
    }
    return escaped;
}

} // namespace halvo
