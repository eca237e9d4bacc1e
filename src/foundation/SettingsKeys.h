#pragma once

// Every key of the stored settings (UserDefaults). Use these names instead of
// literals so that a misspelt key cannot silently read as absent.
//
// Values are strings, except `update`, which is a boolean. `passwd` never
// reaches the settings file: UserDefaults hands it to the CredentialStore.
namespace SettingsKeys {

// "0" at every launch, "1" while the user went to the registration screen.
inline constexpr char isRegister[] = "isRegister";
// State of the login screen's check button, "0" or "1" (only logged).
inline constexpr char LoginState[] = "LoginState";
// Mobile number of the logged-in account; empty after logout. Present and
// not empty means a user is logged in.
inline constexpr char mobileRegister[] = "mobileRegister";
// "0" when the stored login was made with "保持登录状态" unticked: the next
// start forgets it. "1" (or absent) keeps it.
inline constexpr char keepLogin[] = "keepLogin";
// The account password. Goes to the credential store, never to the file.
inline constexpr char passwd[] = "passwd";
// Boolean: set once an account has been registered on this device.
inline constexpr char update[] = "update";
// Which picker of the publishing form is open: "0" unit, anything else province.
inline constexpr char btn[] = "btn";
// Last row chosen in the unit picker ("-1" for no choice).
inline constexpr char num[] = "num";
// Last row chosen in the province picker ("-1" for no choice).
inline constexpr char num1[] = "num1";
// Contact details of the last published post, offered again in the next one.
inline constexpr char contact[] = "contact";
inline constexpr char telephone[] = "telephone";
inline constexpr char mobile[] = "mobile";
inline constexpr char address[] = "address";
inline constexpr char company[] = "company";
// Name of the picture skin; absent or empty means "orange".
inline constexpr char skin[] = "skin";
// Default city of a listing query.
inline constexpr char cityid[] = "cityid";
// Text of the pull-to-refresh header's last-update label.
inline constexpr char lastRefresh[] = "PullRefreshLastUpdated";

// All keys above, in this order.
inline constexpr const char* all[] = {
    isRegister, LoginState, mobileRegister, keepLogin, passwd,  update, btn,    num,         num1,
    contact,    telephone,  mobile,         address,   company, skin,   cityid, lastRefresh,
};

}  // namespace SettingsKeys
