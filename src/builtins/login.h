#pragma once
// The script login waiting for the network: the main window calls these when the connection
// comes back (the login is sent again) or drops (it finishes against the cached users).
void userLoginResendAfterReconnect();
void userLoginFallbackLocal();
