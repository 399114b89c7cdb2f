/*
 * Parks the import switch while an insert runs. However many pushes came before, one pop restores
 * the first saved value and releases it.
 */
#include "importers/UseOrigin.h"

#include "importers/DxfDrawing.h"

bool fUseOrigin_Backup = false;
bool fUseOrigin_Backup_Set = false;

void PushUseOrigin()
{
    if (!fUseOrigin_Backup_Set) {
        fUseOrigin_Backup = fUseOrigin;
        fUseOrigin_Backup_Set = true;
    }
    fUseOrigin = false;
}

bool PopUseOrigin()
{
    if (!fUseOrigin_Backup_Set)
        return false;
    fUseOrigin = fUseOrigin_Backup;
    fUseOrigin_Backup_Set = false;
    return fUseOrigin;
}
