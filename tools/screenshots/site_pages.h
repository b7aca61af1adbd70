// The pictures of the pages that show the site: the application settings page with its tabs, editors and
// dialogs, the test page, the user-id change tool and the service status view.
#pragma once

class TFMain;

namespace shots {

// The account check with one wrong organisation id (its warning), then the good check and the pages.
void applicationPages(TFMain& window);
// The test page after an employee list and a clock-in of the first employee listed.
void testPage(TFMain& window);
// The user-id grid with an origin and a destination picked.
void userIdPage(TFMain& window);
// The service status view, opened from the service panel.
void statusView(TFMain& window);

}  // namespace shots
