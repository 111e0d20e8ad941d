/*
 * Builds the tray item with its plain image and tooltip, then swaps the image only when sharing
 * actually changes.
 */
#include "app/tray/tray_icon.hpp"

#include <QIcon>

namespace app {

TrayIcon::TrayIcon() {
    item_.setIcon(QIcon(kMenuBarIcon));
    item_.setToolTip(QStringLiteral("Vantor MCP"));
    item_.show();
}

void TrayIcon::setSharing(bool sharing) {
    if (sharing == sharing_) return;
    sharing_ = sharing;
    item_.setIcon(QIcon(sharing ? kMenuBarIconSharing : kMenuBarIcon));
}

}  // namespace app
