/*
 * Holds one QBluetoothDeviceInfo; replacing it notifies both properties.
 */
#include "DeviceInfo.h"

DeviceInfo::DeviceInfo(const QBluetoothDeviceInfo &device) : m_device(device) {}

void DeviceInfo::setDevice(const QBluetoothDeviceInfo &device)
{
    m_device = device;
    emit deviceChanged();
}
