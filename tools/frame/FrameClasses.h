// The classes tools/frame builds and the library registers: the processor base and the job, the logs, the
// configurations, the version box and the scene-file writers. tools/library places their records in its
// class table; nothing here knows that table.
#pragma once

#include "frame/ExportConfig.h"
#include "frame/Log.h"
#include "frame/ProgressLog.h"
#include "frame/ProgressiveStoreBuilder.h"
#include "frame/SceneJob.h"
#include "frame/SceneProcessor.h"
#include "frame/StoreBuilder.h"
#include "frame/VersionBox.h"
#include "frame/ViewerConfig.h"
#include "frame/WindowLog.h"
#include "frame/ZipSave.h"
