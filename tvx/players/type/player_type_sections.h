#pragma once
// The maker of the player types that the game's description dispatcher
// calls for "Player" blocks of the players' files, given to it at start-up
// where no other maker was given (a test's double stays). A type made so
// keeps the description file it is read from.
void registerPlayerTypeSections();
