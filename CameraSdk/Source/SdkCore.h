#pragma once
// The C-style core's own life: opening and closing the SDK, and the object factory. Each
// function returns a code of Quon::CameraSdk::ErrorCode and records it as the thread's last
// error (see CoreError.h).

namespace Quon {
namespace CameraSdkC {

class ObjectFactory;

// Creates the Sdk, which starts its transport. A second call while open returns 0 with the
// text "SDK is already open" and starts nothing.
int OpenSdk();
// Closes the SDK for the rest of the process: ends every listener's waits, closes the
// transport, ends the factory and lets go of the Sdk. Without an open SDK it returns 0, or with
// reportIfClosed the thread's last error.
int CloseSdk(bool reportIfClosed);
bool IsSdkOpen();

// Registers the factory in place of an earlier one, which is not ended.
int SetFactory(ObjectFactory* factory);
// -4 with an empty text when no factory is registered.
int GetFactory(ObjectFactory*& factory);
// Registers the process's DefaultFactory unless it already exists.
int RegisterDefaultFactory();

} // namespace CameraSdkC
} // namespace Quon
