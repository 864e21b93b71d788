// The program as its main() assembles it, for the tests that drive the
// main window: settings.ini and the log folder in a scratch folder, the
// window and its two dialogs.
#pragma once

#include "about.h"
#include "korvalevelmora.h"
#include "programsettings.h"
#include "settings.h"
#include "testsupport.h"

#include <QString>

#include <functional>
#include <memory>

namespace korvale::test {

// A test's own Program derives from this one and adds the readers it
// needs. `adjust` sets what the test changes in the environment (timers,
// engines, a reporter of its own) before the window is made; the clock
// type says whether time stands still or runs.
template<typename ClockType>
struct ProgramWindows
{
    using Adjust = std::function<void(Environment &)>;

    ProgramWindows(const QString &dir, const Adjust &adjust)
    {
        store = std::make_unique<ProgramSettings>(dir + QStringLiteral("/settings.ini"));
        Environment env;
        env.useFolder(dir);
        env.settings = store.get();
        env.clock = &clock;
        env.reporter = &reporter;
        if (adjust)
            adjust(env);
        form = std::make_unique<TForm1>(env);
        about = std::make_unique<TAboutBox>(env.openUrl);
        settings = std::make_unique<TSettingsBox>(*store, *env.reporter);
        form->setDialogs(about.get(), settings.get());
    }

    ClockType clock;
    RecordingReporter reporter;
    std::unique_ptr<ProgramSettings> store;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TAboutBox> about;
    std::unique_ptr<TSettingsBox> settings;
};

} // namespace korvale::test
