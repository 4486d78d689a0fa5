#include "frame/ExportConfig.h"

int EXPORT_MULTI_CONFIG::Edit(ZPX_WINDOW_HANDLE /*parent*/)
{
    return 1;
}
