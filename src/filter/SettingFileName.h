#pragma once

#include <QString>

namespace halvo
{

// The file name of a stored setting: category, "__", name and ".f1s", or name and ".f1s" alone when the
// category is empty. The characters a file name may not hold on the original platform ("\", ":", "<", ">",
// "/", "|", '"', "*", "?", "'") become "-1-" to "-10-", so a name never reaches outside its folder. Every
// reader and writer of settings documents names its files through this one function.
QString SettingFileName(const QString& category, const QString& name);

} // namespace halvo
