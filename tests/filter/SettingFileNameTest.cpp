/*
 * Checks that SettingFileName joins category and name with a double underscore, leaves the
 * underscores out when the category is empty, and replaces each of ten reserved characters with
 * its number between dashes.
 */
#include "filter/SettingFileName.h"

#include <gtest/gtest.h>

TEST(SettingFileName, CategoryNameAndEscapes)
{
    // A colon has number 2, so "Portrait: soft" becomes "Portrait-2- soft". Dots are not replaced,
    // and two empty inputs still give the bare extension.
    const struct
    {
        const char* category;
        const char* name;
        const char* expected;
    } cases[] = {
        {"Portrait", "Soft", "Portrait__Soft.f1s"},
        {"", "Soft", "Soft.f1s"},
        {"Portrait: soft", "A/B?", "Portrait-2- soft__A-5-B-9-.f1s"},
        {"", "\\:<>/|\"*?'", "-1--2--3--4--5--6--7--8--9--10-.f1s"},
        {"a'b", "c\\d", "a-10-b__c-1-d.f1s"},
        // No inverse: an escape already in a name stays as it is.
        {"", "x-1-y", "x-1-y.f1s"},
        // Folder steps cannot survive: every separator is replaced.
        {"..", "../../etc/passwd", "..__..-5-..-5-etc-5-passwd.f1s"},
        {"", "..", "...f1s"},
        {"", "", ".f1s"},
        {"Ünïcode", "名前", "Ünïcode__名前.f1s"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected);
        const QString fileName =
            halvo::SettingFileName(QString::fromUtf8(c.category), QString::fromUtf8(c.name));
        EXPECT_EQ(fileName, QString::fromUtf8(c.expected));
        EXPECT_FALSE(fileName.contains(QLatin1Char('/')));
        EXPECT_FALSE(fileName.contains(QLatin1Char('\\')));
    }
}
