#pragma once

#include <QString>

namespace TestHome {

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME at a fresh
// temporary folder that is removed when the process ends. Called by the test
// mains before the application object exists.
void install();

// The temporary home of this process.
QString path();

}  // namespace TestHome
