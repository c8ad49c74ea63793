#pragma once

//==============================================================================
/**
    The ids that componentEvent carries. Product rows, the product list and the dialog all
    report through componentEvent, and the main component serves them with one handler, so
    the ids are one numbering across the whole interface.
*/
namespace ComponentEvents
{
enum Id
{
    uninstallRequested = 5, // a product row's uninstall button: [productId]
    uninstallConfirmed = 6, // the dialog's uninstall question answered: [productId]
    installRequested = 7,   // a product row's install, install BETA or update: [productId, wantsBeta]
    downloadConfirmed = 8,  // the dialog's offer of a manager update was accepted
    quitConfirmed = 9,      // the dialog's notice of the downloaded update was answered "Quit"
    dismissed = 10          // "Okay" of a message, or the no button of any question
};
} // namespace ComponentEvents
