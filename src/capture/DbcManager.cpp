#include "DbcManager.h"

DbcManager::DbcManager(QObject *parent) : QObject(parent) {}
