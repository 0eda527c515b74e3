// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A round indicator lamp: a filled circle whose colour the module's replies set.
#include <QWidget>

#include <cstdint>

namespace vt36 {

class Lamp : public QWidget {
    Q_OBJECT
    // Toolkit colour value: red in the lowest byte, green next, blue third.
    Q_PROPERTY(uint color READ color WRITE setColor NOTIFY colorChanged)
public:
    static constexpr std::uint32_t kDarkGrey = 0x404040;

    explicit Lamp(QWidget* parent = nullptr);

    uint color() const { return m_color; }
    void setColor(uint color);

    // The fill as a QColor; the top byte of the value is ignored.
    static QColor toQColor(uint color);
    // A thin dark ring inside the rim: a lit (red) lamp keeps 4.5:1 against it, and the ring
    // against any light face, where red alone on the page is under 4:1.
    static QColor ringColor() { return QColor(0, 0, 0); }

    QSize sizeHint() const override;

signals:
    void colorChanged(uint color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uint m_color = kDarkGrey;
};

} // namespace vt36
