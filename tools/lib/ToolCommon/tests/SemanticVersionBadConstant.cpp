// Must not compile: a source constant that is no version is rejected by the compiler.
// The build runs the compiler on this file and expects the diagnostic to name the check.
#include "SemanticVersion.hpp"

ToolCommon::SemanticVersion minimumVersion() { return "1.2.3.4"; }
