#pragma once

// The subcommands of kelvornis-cli: each declares itself on the app and hands back what runs it
// once the command line was parsed with it.

#include "cli/common.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>
#include <memory>
#include <string>

namespace kelvornis::cli {

struct Command
{
    CLI::App *app;
    std::function<int()> run;
};

Command addListCommand(CLI::App &app);
Command addExpandCommand(CLI::App &app);
Command addCheckCommand(CLI::App &app);
Command addStatsCommand(CLI::App &app);
Command addFindCommand(CLI::App &app);
Command addShowCommand(CLI::App &app);
Command addUsedByCommand(CLI::App &app);
Command addExtractCommand(CLI::App &app);
Command addSurfacesCommand(CLI::App &app);
Command addSchemaCommand(CLI::App &app);
Command addDiffCommand(CLI::App &app);
Command addCompactCommand(CLI::App &app);
Command addTreeCommand(CLI::App &app);
Command addStylesCommand(CLI::App &app);
Command addPropsCommand(CLI::App &app);

} // namespace kelvornis::cli
