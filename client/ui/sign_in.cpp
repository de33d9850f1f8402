#include "ui/sign_in.h"

#include <string>

#include "session.h"
#include "settings_cache.h"
#include "ui/app.h"
#include "ui/change_password_window.h"
#include "ui/pos_dashboard.h"
#include "ui/store_setup_window.h"
#include "utils/logging.h"

namespace kavoru::ui {

namespace {

// Who signed in last: an expired session has already dropped its user record by the time
// the user logs out, and the logout line should still name them.
std::string& last_username() {
    static std::string name;
    return name;
}

}  // namespace

void after_login(App& app) {
    if (!app.root()) return;
    last_username() = session().username().value_or("");
    if (session().must_reset_password()) {
        // The way out when the session expires meanwhile is logging out: nothing else can succeed.
        new ChangePasswordWindow(
            app.root(), [&app] { after_password_ready(app); }, /*forced=*/true, [&app] { logout(app); });
        return;
    }
    after_password_ready(app);
}

void after_password_ready(App& app) {
    if (!app.root()) return;
    // The dashboard's pages depend on the business mode, which a new store sets in the wizard.
    settings_cache().refresh();
    if (session().has_role({"admin"}) && !settings_cache().setup_completed()) {
        log::info("Fresh install detected, showing store setup");
        new StoreSetupWindow(app.root(), [&app] { show_dashboard(app); });
        return;
    }
    show_dashboard(app);
}

void show_dashboard(App& app) {
    if (!app.root()) return;
    app.clear_root();
    app.root()->show();
    new POSDashboard(app.root(), [&app] { logout(app); }, [&app] { open_change_password(app); });
}

void open_change_password(App& app) {
    if (!app.root()) return;
    new ChangePasswordWindow(app.root(), [] {}, /*forced=*/false);
}

void logout(App& app) {
    const std::string name = session().username().value_or(last_username());
    log::info("Logged out user=" + name);
    session().clear();
    last_username().clear();
    app.show_login();
}

}  // namespace kavoru::ui
