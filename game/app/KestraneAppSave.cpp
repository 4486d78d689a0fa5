// The application's context operations: its record during play and the pre-initialisation record.
#include "app/KGameSave.h"
#include "app/KestraneApp.h"

int KestraneApp::PushContext(GEMultiList&)
{
    return 1;
}
int KestraneApp::RestoreContext(GEMultiList&)
{
    return 1;
}
int KestraneApp::SaveContext(GEMultiList&, GEFile&)
{
    return 1;
}
int KestraneApp::LoadContext(GEMultiList&, GEFile&)
{
    return 1;
}
int KestraneApp::PushPreInitContext(GEMultiList&)
{
    return 1;
}
int KestraneApp::RestorePreInitContext(GEMultiList&)
{
    return 1;
}
int KestraneApp::SavePreInitContext(GEMultiList&, GEFile&)
{
    return 1;
}
int KestraneApp::LoadPreInitContext(GEMultiList&, GEFile&)
{
    return 1;
}
