// Registered while the program's globals are made; gtest runs its SetUp at the start of the tests, in main.
#include "game/GameApplicationSupport.h"

#include "app/KGameWiring.h"
#include "app/KestraneApp.h"

#include <gtest/gtest.h>

namespace
{
bool gExistedBeforeMain = false;

class GameApplicationStart : public ::testing::Environment
{
public:
    void SetUp() override
    {
        gExistedBeforeMain = KestraneApp::Exists();
        (void)KStartGameLayer();
    }
};

[[maybe_unused]] ::testing::Environment* const gStart = ::testing::AddGlobalTestEnvironment(new GameApplicationStart);
} // namespace

bool gametest::ApplicationExistedBeforeMain()
{
    return gExistedBeforeMain;
}
