#include "ConnectionHandler.h"

ConnectionHandler::ConnectionHandler(QObject *parent) : QObject(parent) {}
