// What ZORVEL sets on its application before the window opens: its names, and Qt's own texts
// (dialog buttons, context menus) in Turkish.
#pragma once

class QApplication;

namespace zorvel {

void SetUpZorvelApplication(QApplication& app);

}  // namespace zorvel
