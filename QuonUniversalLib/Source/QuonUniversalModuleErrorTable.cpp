/*
 * Maps module error codes and module numbers to English texts through two constant tables, each
 * scanned linearly until a match or its zero terminator row. A code packs its module into the high
 * 16 bits, so 0x650001 belongs to module 0x65, which is 101, with id 1, and 0xC803E8 belongs to
 * module 200 with id 1000. The scan stops at the terminator, so any row after it is never reached.
 * The tables need not be sorted: the 0x12FFFFx rows run in descending order and are found like any
 * other. The lookups only read the constant tables and write nothing.
 */
#include "QuonUniversalModuleErrorTable.h"

namespace Quon {
namespace Universal {

namespace {

// One row of the module name table. Its module number is what ModuleError::GetSourceText passes
// in, the error code shifted right by 16, so the code 0x12C0001 looks up module 300.
struct ModuleNameRow {
    // Zero is reserved for the terminator row, so no module 0 can carry a name, and a lookup of 0
    // falls through to the default text.
    std::uint32_t module;
    // Points at a string literal with static storage, so the returned WCharString is built from
    // storage that lives for the whole process; it is null only in the terminator, whose text the
    // scan never reads.
    const wchar_t* text;
};

// One row of the error text table, keyed by the whole 32-bit code rather than by module and id
// separately, so two modules can reuse the same id without a clash.
struct ErrorTextRow {
    // Compared for equality with the full code held by ModuleError. So 0x12E0000 and 0x12F0000 are
    // distinct rows even though both read "No error.". A code whose id part is 0 is still nonzero
    // and is found, while code 0 itself ends the table.
    std::uint32_t code;
    // A string literal; the same wording may appear under several codes, as the camera connection
    // texts do.
    const wchar_t* text;
};

// Ended by a row with module 0; searched from the first row.
const ModuleNameRow kModuleNames[] = {
    {101, L"General error"},
    {102, L"Universal library error"},
    {103, L"Platform library error"},
    {200, L"Tavrix error"},
    {300, L"Lumvar camera error"},
    {301, L"Lumvar camera driver error"},
    {302, L"Lumvar camera download command error"},
    {303, L"Lumvar camera streaming command error"},
    {304, L"Lumvar camera firewire error"},
    {0, nullptr},
};

// Whole module error codes, ended by a row with code 0; searched from the first row. Module 102
// has no rows; modules 300 to 304 hold texts that nothing in this system raises.
const ErrorTextRow kErrorTexts[] = {
    {0x650001U, L"The parameter is incorrect or not supported."},
    {0x650002U, L"The data type is incorrect or not supported."},
    {0x650003U, L"The data is invalid."},
    {0x650004U, L"The value is out of range."},
    {0x650005U, L"The size or length is incorrect."},
    {0x650006U, L"The index or identifier is incorrect."},
    {0x650007U, L"The syntax is incorrect."},
    {0x650064U, L"The functionality is not implemented."},
    {0x650065U, L"The request is invalid."},
    {0x650066U, L"The current state is incorrect."},
    {0x650067U, L"The resource or request is not supported."},
    {0x650068U, L"The resource or request is currently not available."},
    {0x650069U, L"The resource is not initialized."},
    {0x65006AU, L"The resource is already initialized."},
    {0x65006BU, L"The resource is not open."},
    {0x65006CU, L"The resource is already opened."},
    {0x65006DU, L"Access is denied. The resource or request is not available."},
    {0x65006EU, L"Access is denied. The value or resource cannot be set or written to."},
    {0x65006FU, L"Access is denied. The value or resource cannot be retrieved or read from."},
    {0x650070U, L"The resource is not connected."},
    {0x6500C9U, L"Not enough memory is available."},
    {0x6500CAU, L"An unexpected error occurred."},
    {0x6500CBU, L"An unexpected exception occurred."},
    {0x6500CCU, L"An unexpected result occurred."},
    {0x6500CDU, L"A limit is exceeded."},
    {0x6500CEU, L"The name, item, or resource is not found."},
    {0x6500CFU, L"The request did not complete within the specified timeout period."},
    {0x670065U, L"A thread failed to start in the requested time."},
    {0xC803E8U, L"Unspecified error."},
    {0xC803F2U, L"The camera is not connected."},
    {0xC803F3U, L"The camera is not found."},
    {0xC803F4U, L"Connection rejected."},
    {0xC803F5U, L"Connection limit reached."},
    {0xC803F6U, L"Invalid authentication."},
    {0xC807DAU, L"The camera is not configured for IEEE 1394 storage."},
    {0xC807DBU, L"Could not create local isochronous port."},
    {0x12C0001U, L"The camera is not connected."},
    {0x12C0002U, L"The camera is not ready."},
    {0x12C0003U, L"The camera request failed or was rejected."},
    {0x12C0004U, L"The camera did not complete a request within the expected time."},
    {0x12C0005U, L"No supported speed found for camera communication."},
    {0x12C0006U, L"The requested channel is not available for camera communication."},
    {0x12C0007U, L"The requested speed is not available for camera communication."},
    {0x12C0008U, L"The requested bandwidth is not available for camera communication."},
    {0x12C0009U, L"The camera is not configured for IEEE 1394 storage."},
    {0x12C000AU, L"Insufficient FireWire bandwidth for camera communication."},
    {0x12D0000U, L"Last operation was a success (no error)."},
    {0x12D0001U, L"Failed to allocate bandwidth."},
    {0x12D0002U, L"Failed to allocate channel."},
    {0x12D0003U, L"Failed to allocate resources."},
    {0x12D0004U, L"Asynchronous write failed."},
    {0x12D0005U, L"Asynchronous read failed."},
    {0x12D0006U, L"Failed to allocate framepool."},
    {0x12D0007U, L"Failed to allocate descriptor(s)."},
    {0x12D0008U, L"Isochronous transaction timed out (eg. packet(s) lost)."},
    {0x12D0009U, L"Device was removed or the bus reset during operation."},
    {0x12D000AU, L"An internal buffer could not be allocated."},
    {0x12D000BU, L"Failed to stop isochronous listener."},
    {0x12D000CU, L"The function control code is invalid."},
    {0x12D000DU, L"The CSR map for the device is not available."},
    {0x12D000EU, L"The frame buffer is invalid."},
    {0x12D000FU, L"Failed to attach descriptors to resource."},
    {0x12D0010U, L"Invalid parameter passed in call."},
    {0x12D0011U, L"Failed to query host about isochronous resources."},
    {0x12D0012U, L"Failed to get the unique ID from host."},
    {0x12D0013U, L"Failed to get the host capabilities."},
    {0x12D0014U, L"Invalid bus identifier."},
    {0x12D0015U, L"Failed to start listener."},
    {0x12D0016U, L"Invalid handle value."},
    {0x12D0017U, L"Invalid asynchronous transfer buffer."},
    {0x12D0018U, L"Asynchronous operation was cancelled."},
    {0x12D0019U, L"Data contains binary zeros."},
    {0x12D001AU, L"Failed to allocate MDL for descriptors."},
    {0x12D001BU, L"The capture was cancelled."},
    {0x12D001CU, L"The device was closed out-of-order."},
    {0x12D001DU, L"Frame/packet out of sequence."},
    {0x12D0064U, L"System error."},
    {0x12E0000U, L"No error."},
    {0x12E0001U, L"Pending."},
    {0x12EA000U, L"Invalid command op-code."},
    {0x12EA400U, L"Invalid field in command descriptor block."},
    {0x12EB000U, L"Main code not loaded."},
    {0x12EB004U, L"Download code type undefined."},
    {0x12EB005U, L"Main code already loaded."},
    {0x12EB006U, L"Image composition field value undefined."},
    {0x12EB007U, L"Bits/pixel field value undefined."},
    {0x12EB008U, L"CCD readout mode field value undefined."},
    {0x12EB009U, L"Tone-mode field value undefined."},
    {0x12EB00AU, L"Too many line buffers requested."},
    {0x12EB00BU, L"Incorrect line buffer length."},
    {0x12EB00CU, L"X-width too big for current resolution."},
    {0x12EB00DU, L"Y-length too big for current resolution."},
    {0x12EB00EU, L"Window overlaps x-axis edge."},
    {0x12EB00FU, L"Window overlaps y-axis edge."},
    {0x12EB010U, L"Can not get data before scan command."},
    {0x12EB012U, L"Write tag undefined."},
    {0x12EB015U, L"Illegal Test Line Length."},
    {0x12EB016U, L"Illegal number of blocks."},
    {0x12EB017U, L"Checksum error in code."},
    {0x12EB018U, L"Read Tag undefined."},
    {0x12EB019U, L"Code verification error."},
    {0x12EB020U, L"Calibration table verification error."},
    {0x12EB022U, L"Read calibration table undefined."},
    {0x12EB023U, L"Tag verification error."},
    {0x12EB024U, L"Block number out of sequence."},
    {0x12EB025U, L"Synchronization field value undefined."},
    {0x12EB026U, L"Extra gain field value undefined."},
    {0x12EB035U, L"Multiple scan field undefined."},
    {0x12EB036U, L"Multiscan mode not supported in grayscale."},
    {0x12EB037U, L"Hardware incompatible with code."},
    {0x12EB038U, L"Resolution too high for current binning value."},
    {0x12EB039U, L"Scan type undefined."},
    {0x12EB03AU, L"Controller FPGA not ready."},
    {0x12EB03BU, L"Controller FPGA config data not verified."},
    {0x12EB03CU, L"Controller FPGA config data already loaded."},
    {0x12EB03DU, L"Can't set tag now. Load main code first."},
    {0x12EB03EU, L"Can't set serial number now. Must be executing boot code."},
    {0x12EB040U, L"Scan command is illegal at this time."},
    {0x12EB041U, L"Illegal code length."},
    {0x12EB042U, L"Can't set DAC values now."},
    {0x12EB043U, L"DAC values not verified in flash prom."},
    {0x12EB044U, L"Unspecified transfer error."},
    {0x12EB045U, L"Illegal data length."},
    {0x12EB046U, L"Calibration data not verified."},
    {0x12EB047U, L"Unique ID not verified."},
    {0x12EB048U, L"Configuration qualifier not verified."},
    {0x12EB049U, L"Code qualifier not verified."},
    {0x12EB04AU, L"Textual serial number not verified."},
    {0x12EB04BU, L"Calibration qualifier not verified."},
    {0x12EB04CU, L"Can't write calibration now."},
    {0x12EB04DU, L"Function not supported by boot prom."},
    {0x12EB04EU, L"Capture count not verified."},
    {0x12EB04FU, L"Test mode qualifier not verified."},
    {0x12EB050U, L"Checksum error."},
    {0x12EB051U, L"Can't write config data now."},
    {0x12EB052U, L"X Resolution undefined."},
    {0x12EB053U, L"Y Resolution undefined."},
    {0x12EB054U, L"No scan in progress."},
    {0x12EB055U, L"Busy timeout."},
    {0x12EB056U, L"Light probe settings not verified."},
    {0x12EB057U, L"Hardware Notes not verified."},
    {0x12EB058U, L"Boot code not verified."},
    {0x12EB059U, L"Orientation Calibration not verified."},
    {0x12EB060U, L"Attempt to erase the StrataFlash PROM failed."},
    {0x12EB061U, L"Attempt to write the StrataFlash PROM failed."},
    {0x12EB062U, L"Calibration file is too big for the current hardware configuration."},
    {0x12EB063U, L"GG Calibration data not verified."},
    {0x12EB064U, L"CPLD1 qualifier not verified."},
    {0x12EB065U, L"CPLD1 data not verified."},
    {0x12EB066U, L"CPLD1 JTAG programming failure."},
    {0x12EB067U, L"PAVR qualifier not verified."},
    {0x12EB068U, L"PAVR data not verified."},
    {0x12EB069U, L"PAVR JTAG programming failure."},
    {0x12EB06AU, L"UAVR qualifier not verified."},
    {0x12EB06BU, L"UAVR data not verified."},
    {0x12EB06CU, L"UAVR JTAG programming failure."},
    {0x12EB06DU, L"TGEN qualifier not verified."},
    {0x12EB06EU, L"TGEN data not verified."},
    {0x12EB06FU, L"TGEN JTAG programming failure."},
    {0x12F0000U, L"No error."},
    {0x12F0001U, L"Pending."},
    {0x12F0008U, L"Busy."},
    {0x12FFFFFU, L"Illegal or unrecognized command."},
    {0x12FFFFEU, L"Check ISCSR ValidImageParameters register."},
    {0x12FFFFDU, L"Invalid frame number."},
    {0x12FFFFCU, L"Isochronous bandwidth or channel not allocated in the TSCSR."},
    {0x12FFFFBU, L"Command timed out, possibly due to an internal error."},
    {0x12FFFFAU, L"Scanner motor did not reach home position."},
    {0x12FFFF9U, L"No light probe connected."},
    {0x12FFFF8U, L"Command not allowed at this time."},
    {0x1300001U, L"Could not enable notifications."},
    {0x1300002U, L"Could not allocate transfer buffer."},
    {0x1300003U, L"Could not create pseudo address space."},
    {0x1300004U, L"Could not create read quadlet command."},
    {0x1300005U, L"Could not create write quadlet command."},
    {0x1300006U, L"Could not create isochronous channel."},
    {0x1300007U, L"Could not create NuDCL command pool."},
    {0x1300008U, L"Could not create NuDCL command."},
    {0x1300009U, L"DCL program corrupt or invalid."},
    {0x130000AU, L"Could not create local isochronous port."},
    {0x130000BU, L"Could not create remote isochronous port."},
    {0, nullptr},
};

} // namespace

// Returns the text stored for an exact code by walking kErrorTexts from its first row. Nothing is
// derived from the code's parts, so an unknown id in a known module gets the generic text rather
// than its module's name. For example, 0x12EB012 returns "Write tag undefined.", while 0x12EB011,
// which has no row, returns "Unknown error".
WCharString GetModuleErrorText(std::uint32_t code)
{
    // The terminator test comes before the match, so asking for code 0 never matches the
    // terminator and yields the fallback; if a code were listed twice, the earlier row would win.
    for (const ErrorTextRow* row = kErrorTexts; row->code != 0; ++row) {
        // Exact match only: 0x650008, one past the last row of its first group, is not
        // near-matched and falls through to the fallback.
        if (row->code == code)
            return WCharString(row->text);
    }
    // Fallback for any code absent from the table, including every code of module 102, which has
    // no rows, and code 0.
    return WCharString(L"Unknown error");
}

// Returns the display name of a module number, as produced by ModuleError::GetSource, by the same
// first-to-terminator scan over kModuleNames.
WCharString GetModuleNameText(std::uint32_t module)
{
    // The loop stops only at the row with module 0. So a lookup of 0, or of a module number with
    // no row such as 104 or 305, walks every row before falling back.
    for (const ModuleNameRow* row = kModuleNames; row->module != 0; ++row) {
        // Module numbers are unique in this table, so the first match is the only one.
        if (row->module == module)
            return WCharString(row->text);
    }
    // Fallback name when the module number has no row, so GetSourceText still returns a text for
    // codes from modules the table does not list.
    return WCharString(L"Module error");
}

} // namespace Universal
} // namespace Quon
