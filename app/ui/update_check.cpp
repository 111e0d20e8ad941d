#include "app/ui/update_check.hpp"

#include "app/tray/footer.hpp"
#include "app/ui/menu_style.hpp"

#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

namespace app::ui {

UpdateCheck::~UpdateCheck() {
    delete box_;
}

void UpdateCheck::checkForUpdates() {
    if (!box_) {
        box_ = new QMessageBox(QMessageBox::Information, qText(footer::kUpdateTitle),
                               qText(footer::updateMessage(version_)), QMessageBox::Ok);
        box_->setIconPixmap(appIconPixmap(48, box_->devicePixelRatioF()));
        // Plain, as the program's other buttons: some styles give standard buttons an icon.
        box_->button(QMessageBox::Ok)->setIcon(QIcon());
    }
    box_->show();
    box_->raise();
    box_->activateWindow();
}

}  // namespace app::ui
