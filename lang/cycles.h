// Reclaiming lists and hashes that only cycles keep alive. Reference counts
// free a container when its last holder lets go, but a list or hash that
// holds itself, directly or through others, never reaches zero.
#pragma once

// Frees every list and hash that no holder outside the lists and hashes can
// reach: for each container, the references other containers hold are
// counted; one with more references than that is held from outside (a
// variable, a frame, a value some code keeps) and keeps alive everything it
// reaches. The rest is garbage: each is emptied, then freed. Containers still
// in use are never touched, so this is safe whenever no evaluation is under
// way; the engine runs it when it is freed.
void zaReclaimContainerCycles();
