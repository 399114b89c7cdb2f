/*
 * Owns the rubout session counter and gives the project loader its address.
 */
#include "toolpaths/RuboutSession.h"

#include "project/ProjectFile.h"

int32_t dwRuboutSessinID = 0;

void meridal::InstallProjectRuboutSession() {
    GetProjectHooks().settings.dwRuboutSessinID = &dwRuboutSessinID;
}
