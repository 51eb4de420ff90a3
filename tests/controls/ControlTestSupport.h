#pragma once

#include <QApplication>
#include <QObject>
#include <QStyle>
#include <QStyleFactory>
#include <QVariant>

#include <string>
#include <vector>

namespace halvo_test
{

// Groove and handle geometry depend on the style; every control test draws with Fusion.
inline void PinFusionStyle()
{
    if (QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0)
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
}

// Records a control's ValueChanged and AddUndoStep() in the order they come, as "key=type:value" and "undo".
class ControlSignalLog : public QObject
{
public:
    template <typename Control>
    explicit ControlSignalLog(Control* control)
    {
        connect(control, &Control::ValueChanged, this, [this](int key, QVariant value) {
            entries.push_back(std::to_string(key) + "=" + value.typeName() + ":" + value.toString().toStdString());
        });
        connect(control, &Control::AddUndoStep, this, [this]() { entries.push_back("undo"); });
    }

    std::vector<std::string> entries;

    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(entries);
        return taken;
    }
};

inline std::string Int(int key, int value)
{
    return std::to_string(key) + "=int:" + std::to_string(value);
}

inline std::string Bool(int key, bool value)
{
    return std::to_string(key) + "=bool:" + (value ? "true" : "false");
}

inline std::string String(int key, const std::string& value)
{
    return std::to_string(key) + "=QString:" + value;
}

} // namespace halvo_test
