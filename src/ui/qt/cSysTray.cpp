/*
 * Keeps a set of tray icons under IDs the caller chooses and turns their activations into signals
 * carrying the ID. The map owns the icons: creating one adds an entry, deleting one erases it and
 * frees the ID. A menu set later also reaches icons that already exist, while the availability
 * test is asked when an icon is created.
 */
#include "ui/qt/cSysTray.h"

#include <QMenu>

namespace {
QString TrayToolTip(const QString& text) {
    // Trimming comes first, so blanks around the text use up none of the 63 characters.
    return text.trimmed().left(63);
}
} // namespace

cSysTray::cSysTray(QWidget* owner, QObject* parent)
    : QObject(parent), owner_(owner), available_(&QSystemTrayIcon::isSystemTrayAvailable) {}

cSysTray::~cSysTray() = default; // the map's icons leave the notification area as they go

bool cSysTray::TrayAvailable() const {
    return available_ && available_();
}

void cSysTray::SetAvailabilityCheck(std::function<bool()> check) {
    // An empty check brings back Qt's own test; stored as it is, it would make TrayAvailable
    // answer false.
    available_ =
        check ? std::move(check) : std::function<bool()>(&QSystemTrayIcon::isSystemTrayAvailable);
}

void cSysTray::SetMenu(QMenu* menu) {
    menu_ = menu;
    for (auto& [id, icon] : icons_)
        icon->setContextMenu(menu);
}

QSystemTrayIcon* cSysTray::Icon(int32_t iconID) const {
    auto it = icons_.find(iconID);
    return it == icons_.end() ? nullptr : it->second.get();
}

bool cSysTray::ST_CreateIcon(int32_t iconID, const QIcon& icon, const QString& toolTip) {
    // Tested before anything is built, so a refused call leaves an icon already using the ID
    // untouched.
    if (!owner_ || IconInUse(iconID) || !TrayAvailable()) return false;
    auto tray = std::make_unique<QSystemTrayIcon>(icon);
    tray->setToolTip(TrayToolTip(toolTip));
    if (menu_) tray->setContextMenu(menu_);
    // The ID is captured by value, as the signal itself does not say which icon was activated.
    connect(tray.get(), &QSystemTrayIcon::activated, this,
            [this, iconID](QSystemTrayIcon::ActivationReason reason) { Raise(iconID, reason); });
    tray->show();
    icons_.emplace(iconID, std::move(tray));
    return true;
}

bool cSysTray::ST_ModifyIcon(int32_t iconID, const QIcon& icon, const QString& toolTip) {
    QSystemTrayIcon* tray = Icon(iconID);
    if (!owner_ || !tray) return false;
    tray->setIcon(icon);
    tray->setToolTip(TrayToolTip(toolTip));
    return true;
}

bool cSysTray::ST_DeleteIcon(int32_t iconID) {
    auto it = icons_.find(iconID);
    if (it == icons_.end()) return false;
    it->second->hide();
    icons_.erase(it);
    return true;
}

void cSysTray::Raise(int32_t iconID, QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        emit LeftClick(iconID);
        break;
    case QSystemTrayIcon::DoubleClick:
        emit DblClick(iconID);
        break;
    case QSystemTrayIcon::Context:
        emit RightClick(iconID);
        break;
    case QSystemTrayIcon::MiddleClick:
        emit MiddleClick(iconID);
        break;
    case QSystemTrayIcon::Unknown:
        break;
    }
}
