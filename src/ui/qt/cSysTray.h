// Notification-area icons of one owner window, addressed by icon IDs, with the
// clicks on each icon raised as events carrying its ID. (Desktop trays report
// clicks only, so there is no mouse-move event.)
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QMenu;

class cSysTray : public QObject {
    Q_OBJECT
public:
    // owner is ST_OwnerForm: without one no icon can be created.
    explicit cSysTray(QWidget* owner, QObject* parent = nullptr);
    ~cSysTray() override; // removes every icon still in use

    // False when there is no owner window, no notification area, or the ID is in use.
    // The tooltip is trimmed and cut to 63 characters.
    bool ST_CreateIcon(int32_t iconID, const QIcon& icon, const QString& toolTip);
    // False for an ID not in use.
    bool ST_ModifyIcon(int32_t iconID, const QIcon& icon, const QString& toolTip);
    bool ST_DeleteIcon(int32_t iconID);

    QWidget* ST_OwnerForm() const { return owner_; }
    bool IconInUse(int32_t iconID) const { return icons_.count(iconID) != 0; }
    QSystemTrayIcon* Icon(int32_t iconID) const;

    // The menu the desktop opens on a right click of any of the icons (not owned).
    void SetMenu(QMenu* menu);
    // Whether the desktop offers a notification area; QSystemTrayIcon's own test
    // unless replaced (tests replace it).
    void SetAvailabilityCheck(std::function<bool()> check);
    bool TrayAvailable() const;

signals:
    void LeftClick(int iconID);
    void MiddleClick(int iconID);
    void RightClick(int iconID);
    void DblClick(int iconID);

private:
    void Raise(int32_t iconID, QSystemTrayIcon::ActivationReason reason);

    QPointer<QWidget> owner_;
    QPointer<QMenu> menu_;
    std::function<bool()> available_;
    std::map<int32_t, std::unique_ptr<QSystemTrayIcon>> icons_;
};
