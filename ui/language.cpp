// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/language.h"

#include "ui/look.h"

#include "device/registermap.h"
#include "device/settings.h"
#include "ui/settings.h"

#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMenu>
#include <QPointer>
#include <QTranslator>

#include <cstring>
#include <memory>

namespace vt36::ui {

namespace {

// Captions that mean different things in different places, told apart by a disambiguation: the
// four enable groups share one Chinese caption (their setting's key), and 打开 / 关闭 open and close
// the port but switch a setting on and off.
[[maybe_unused]] constexpr struct {
    const char* source;
    const char* comment;
} kSharedCaptions[] = {
    QT_TRANSLATE_NOOP3("frmMain", "温度报警使能设置", "alarm_temp_enable"),
    QT_TRANSLATE_NOOP3("frmMain", "温度报警使能设置", "alarm_hum_enable"),
    QT_TRANSLATE_NOOP3("frmMain", "温度报警使能设置", "relay_temp_enable"),
    QT_TRANSLATE_NOOP3("frmMain", "温度报警使能设置", "relay_hum_enable"),
    QT_TRANSLATE_NOOP3("frmMain", "打开", "switch"),
    QT_TRANSLATE_NOOP3("frmMain", "关闭", "switch"),
};
constexpr const char* kSwitch = "switch";

// The .qm files: beside an installed program in share/vt36/translations, else built in.
QString programQm(const QString& code) {
    const QString name = QStringLiteral("vt36_") + code + QStringLiteral(".qm");
    const QString installed = QDir(QCoreApplication::applicationDirPath())
                                  .filePath(QStringLiteral("../share/vt36/translations/") + name);
    if (QFileInfo::exists(installed))
        return installed;
    return QStringLiteral(":/vt36/i18n/") + name;
}

struct Installed {
    QString code = QString::fromLatin1(kSourceLanguage);
    QPointer<QTranslator> program;
    QPointer<QTranslator> qt;
};

Installed& installed() {
    static Installed state;
    return state;
}

} // namespace

QStringList availableLanguages() {
    QStringList codes{QString::fromLatin1(kSourceLanguage)};
    for (const QString& f : QDir(QStringLiteral(":/vt36/i18n")).entryList({QStringLiteral("vt36_*.qm")}))
        codes << f.mid(5, f.size() - 8);
    return codes;
}

QString languageName(const QString& code) {
    if (code == QLatin1String(kSourceLanguage))
        return QStringLiteral("中文");
    const QLocale locale(code);
    QString name = locale.nativeLanguageName();
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name.isEmpty() ? code : name;
}

QString matchLanguage(const QString& code) {
    QString c = code.trimmed();
    c.replace(QLatin1Char('-'), QLatin1Char('_'));
    if (c.compare(QLatin1String("zh"), Qt::CaseInsensitive) == 0)
        c = QString::fromLatin1(kSourceLanguage);
    for (const QString& known : availableLanguages())
        if (known.compare(c, Qt::CaseInsensitive) == 0)
            return known;
    return {};
}

QString storedLanguage() {
    const QString code = matchLanguage(settings::readRaw(QString::fromLatin1(kLanguageKey)));
    return code.isEmpty() ? QString::fromLatin1(kSourceLanguage) : code;
}

void storeLanguage(const QString& code) {
    settings::writeRaw(QString::fromLatin1(kLanguageKey), code);
}

QString currentLanguage() {
    return installed().code;
}

bool setLanguage(const QString& requested) {
    const QString code = matchLanguage(requested);
    if (code.isEmpty())
        return false;
    Installed& now = installed();
    auto program = std::make_unique<QTranslator>();
    auto qt = std::make_unique<QTranslator>();
    const QString qtDir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (code == QLatin1String(kSourceLanguage)) {
        program.reset();
        // Qt's own texts in Chinese on every desktop, as the window is.
        if (!qt->load(QStringLiteral("qtbase_zh_CN"), qtDir))
            qt.reset();
    } else {
        if (!program->load(programQm(code)))
            return false;
        // English is Qt's own source language: it has no qtbase file, and needs none.
        if (!qt->load(QStringLiteral("qtbase_") + code, qtDir))
            qt.reset();
    }
    // Qt's Chinese translator may have been installed by the window's look before.
    for (QTranslator* t :
         QCoreApplication::instance()->findChildren<QTranslator*>(QString(), Qt::FindDirectChildrenOnly))
        if (t->language().startsWith(QLatin1String("zh")) || t == now.program || t == now.qt) {
            QCoreApplication::removeTranslator(t);
            t->deleteLater();
        }
    now.code = code;
    // Set before the translators go in: each window redraws in the new face on LanguageChange.
    setLatinFace(code != QLatin1String(kSourceLanguage));
    if (qt) {
        qt->setParent(QCoreApplication::instance());
        QCoreApplication::installTranslator(qt.get());
        now.qt = qt.release();
    }
    if (program) {
        program->setParent(QCoreApplication::instance());
        QCoreApplication::installTranslator(program.get());
        now.program = program.release();
    }
    return true;
}

const char* captionDisambiguation(const ControlDef& c) {
    if (!*c.caption)
        return nullptr;
    if (c.kind == ControlKind::Button) {
        // A setting's on and off buttons switch; the port panel's open and close.
        for (const Setting& s : allSettings())
            for (const char* button : {s.setButton, s.offButton})
                if (button && std::strcmp(button, c.name) == 0 && s.type == ValueType::OnOff)
                    return kSwitch;
        return nullptr;
    }
    if (c.kind != ControlKind::Group)
        return nullptr;
    int sharing = 0;
    for (const ControlDef& other : controls())
        sharing += other.kind == ControlKind::Group && std::strcmp(other.caption, c.caption) == 0;
    if (sharing < 2)
        return nullptr;
    // The group's setting: the one whose read or set button lies in it.
    for (const Setting& s : allSettings()) {
        for (const char* button : {s.readButton, s.setButton, s.offButton}) {
            const ControlDef* b = button ? findControl(button) : nullptr;
            if (b && std::strcmp(b->container, c.name) == 0)
                return s.key;
        }
    }
    return nullptr;
}

QString translatedCaption(const ControlDef& c) {
    if (!*c.caption)
        return {};
    return QCoreApplication::translate(kTextContext, c.caption, captionDisambiguation(c));
}

QString translatedTooltip(const ControlDef& c) {
    return *c.tooltip ? QCoreApplication::translate(kTextContext, c.tooltip) : QString();
}

QString translatedEntry(const ControlDef&, const char* entry) {
    return QCoreApplication::translate(kTextContext, entry);
}

void addLanguageMenu(QMenu* menu) {
    QMenu* sub = menu->addMenu(QCoreApplication::translate("frmMain", "语言 / Language"));
    sub->setObjectName(QStringLiteral("languageMenu"));
    auto* group = new QActionGroup(sub);
    for (const QString& code : availableLanguages()) {
        QAction* a = sub->addAction(languageName(code));
        a->setObjectName(QStringLiteral("language_") + code);
        a->setCheckable(true);
        a->setChecked(code == currentLanguage());
        group->addAction(a);
        QObject::connect(a, &QAction::triggered, qApp, [code] {
            if (setLanguage(code))
                storeLanguage(code);
        });
    }
}

} // namespace vt36::ui
