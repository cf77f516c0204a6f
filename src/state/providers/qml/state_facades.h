// SPDX-License-Identifier: GPL-3.0-or-later
// What QML reads of the observable state: three singletons over the process's StateHub, with
// plain QML values (texts for enumerations) and the few writes the screens make themselves (theme
// mode, outbound mode, language). Everything else goes through the view models of the screens.
#pragma once

#include "state/providers/state_hub.h"

#include <QQmlEngine>

namespace ravik {

class AppStateFacade : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool isStart READ isStart NOTIFY isStartChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString coreStatus READ coreStatus NOTIFY coreStatusChanged)
    Q_PROPERTY(bool isInit READ isInit NOTIFY isInitChanged)
    Q_PROPERTY(bool backBlock READ backBlock NOTIFY backBlockChanged)
    Q_PROPERTY(QString viewMode READ viewMode NOTIFY viewModeChanged)
    Q_PROPERTY(bool isMobileView READ isMobileView NOTIFY viewModeChanged)
    Q_PROPERTY(double viewWidth READ viewWidth NOTIFY viewWidthChanged)
    Q_PROPERTY(double contentWidth READ contentWidth NOTIFY contentWidthChanged)
    Q_PROPERTY(double overlayTopOffset READ overlayTopOffset NOTIFY overlayTopOffsetChanged)
    Q_PROPERTY(QString brightness READ brightness NOTIFY brightnessChanged)
    Q_PROPERTY(QString pageLabel READ pageLabel NOTIFY pageLabelChanged)
    Q_PROPERTY(qint64 version READ version NOTIFY versionChanged)
    Q_PROPERTY(bool realTunEnable READ realTunEnable NOTIFY realTunEnableChanged)
    // Raised whenever a delay asked for through delay() may read differently.
    Q_PROPERTY(int delayRevision READ delayRevision NOTIFY delayRevisionChanged)

public:
    explicit AppStateFacade(StateHub &hub, QObject *parent = nullptr);

    static AppStateFacade *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] bool isStart() const;
    [[nodiscard]] bool loading() const;
    [[nodiscard]] QString coreStatus() const;
    [[nodiscard]] bool isInit() const;
    [[nodiscard]] bool backBlock() const;
    [[nodiscard]] QString viewMode() const;
    [[nodiscard]] bool isMobileView() const;
    [[nodiscard]] double viewWidth() const;
    [[nodiscard]] double contentWidth() const;
    [[nodiscard]] double overlayTopOffset() const;
    [[nodiscard]] QString brightness() const;
    [[nodiscard]] QString pageLabel() const;
    [[nodiscard]] qint64 version() const;
    [[nodiscard]] bool realTunEnable() const;
    [[nodiscard]] int delayRevision() const { return m_delayRevision; }

    // The delay to show for a proxy (tens of milliseconds), or null while none is known. Bind it
    // together with delayRevision.
    Q_INVOKABLE QVariant delay(const QString &proxyName);

Q_SIGNALS:
    void isStartChanged();
    void loadingChanged();
    void coreStatusChanged();
    void isInitChanged();
    void backBlockChanged();
    void viewModeChanged();
    void viewWidthChanged();
    void contentWidthChanged();
    void overlayTopOffsetChanged();
    void brightnessChanged();
    void pageLabelChanged();
    void versionChanged();
    void realTunEnableChanged();
    void delayRevisionChanged();

private:
    void bumpDelayRevision();

    StateHub &m_hub;
    int m_delayRevision = 0;
};

class ConfigFacade : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString locale READ locale NOTIFY appSettingChanged)
    Q_PROPERTY(bool autoLaunch READ autoLaunch NOTIFY appSettingChanged)
    Q_PROPERTY(bool autoRun READ autoRun NOTIFY appSettingChanged)
    Q_PROPERTY(bool silentLaunch READ silentLaunch NOTIFY appSettingChanged)
    Q_PROPERTY(bool minimizeOnExit READ minimizeOnExit NOTIFY appSettingChanged)
    Q_PROPERTY(bool showTrayTitle READ showTrayTitle NOTIFY appSettingChanged)
    Q_PROPERTY(QString testUrl READ testUrl NOTIFY appSettingChanged)
    Q_PROPERTY(QStringList dashboardWidgets READ dashboardWidgets NOTIFY appSettingChanged)
    Q_PROPERTY(ravik::Mode mode READ mode NOTIFY patchChanged)
    Q_PROPERTY(qint64 mixedPort READ mixedPort NOTIFY patchChanged)
    Q_PROPERTY(bool tunEnable READ tunEnable NOTIFY patchChanged)
    Q_PROPERTY(bool allowLan READ allowLan NOTIFY patchChanged)
    Q_PROPERTY(bool systemProxy READ systemProxy NOTIFY networkChanged)
    Q_PROPERTY(QStringList bypassDomain READ bypassDomain NOTIFY networkChanged)
    Q_PROPERTY(bool overrideDns READ overrideDns NOTIFY overrideDnsChanged)
    Q_PROPERTY(QString proxiesSortType READ proxiesSortType NOTIFY proxiesStyleChanged)
    // "" when no profile is current.
    Q_PROPERTY(QString currentProfileId READ currentProfileId NOTIFY currentProfileIdChanged)

public:
    explicit ConfigFacade(StateHub &hub, QObject *parent = nullptr);

    static ConfigFacade *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] QString locale() const;
    [[nodiscard]] bool autoLaunch() const;
    [[nodiscard]] bool autoRun() const;
    [[nodiscard]] bool silentLaunch() const;
    [[nodiscard]] bool minimizeOnExit() const;
    [[nodiscard]] bool showTrayTitle() const;
    [[nodiscard]] QString testUrl() const;
    [[nodiscard]] QStringList dashboardWidgets() const;
    [[nodiscard]] Mode mode() const;
    [[nodiscard]] qint64 mixedPort() const;
    [[nodiscard]] bool tunEnable() const;
    [[nodiscard]] bool allowLan() const;
    [[nodiscard]] bool systemProxy() const;
    [[nodiscard]] QStringList bypassDomain() const;
    [[nodiscard]] bool overrideDns() const;
    [[nodiscard]] QString proxiesSortType() const;
    [[nodiscard]] QString currentProfileId() const;

    // The dashboard's mode switch (Enums.Mode.rule, global or direct); false for a number that
    // names no mode.
    Q_INVOKABLE bool setMode(ravik::Mode mode);
    // The language selector: a locale name such as "en" or "zh_CN".
    Q_INVOKABLE void setLocale(const QString &locale);

Q_SIGNALS:
    void appSettingChanged();
    void patchChanged();
    void networkChanged();
    void overrideDnsChanged();
    void proxiesStyleChanged();
    void currentProfileIdChanged();

private:
    StateHub &m_hub;
};

class ThemeFacade : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString themeMode READ themeMode NOTIFY themeChanged)
    Q_PROPERTY(QString schemeVariant READ schemeVariant NOTIFY themeChanged)
    Q_PROPERTY(bool pureBlack READ pureBlack NOTIFY themeChanged)
    // The text scale to apply, 1 when the setting is off.
    Q_PROPERTY(double textScale READ textScale NOTIFY themeChanged)

public:
    explicit ThemeFacade(StateHub &hub, QObject *parent = nullptr);

    static ThemeFacade *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] QString themeMode() const;
    [[nodiscard]] QString schemeVariant() const;
    [[nodiscard]] bool pureBlack() const;
    [[nodiscard]] double textScale() const;

    // The theme toggle: "system", "light" or "dark"; false for any other text.
    Q_INVOKABLE bool setThemeMode(const QString &mode);

Q_SIGNALS:
    void themeChanged();

private:
    StateHub &m_hub;
};

} // namespace ravik
