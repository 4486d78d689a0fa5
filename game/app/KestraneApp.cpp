#include "app/KestraneApp.h"

namespace
{
KestraneApp gDefaultApp;
} // namespace

KestraneApp* gKestraneApp = &gDefaultApp;
