#pragma once
// What happens between a successful login and the dashboard (a forced password change, the
// store settings refresh, the setup wizard of a new store), and the dashboard's two account
// actions. Each step is the completion action of the window before it.
namespace kavoru::ui {

class App;

// The login window's success action: the forced password change when the account still has
// its default password, otherwise straight on to after_password_ready.
void after_login(App& app);
// Refreshes the store settings; the setup wizard for an administrator of a store not set up
// yet (logging "Fresh install detected, showing store setup"), otherwise the dashboard.
void after_password_ready(App& app);
// Clears the main window, shows it and builds the dashboard in it.
void show_dashboard(App& app);
// The change password window in normal mode; the dashboard stays as it is.
void open_change_password(App& app);
// Logs "Logged out user={username}", drops the session (no server call) and shows the login.
void logout(App& app);

}  // namespace kavoru::ui
