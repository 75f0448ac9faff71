#pragma once

#include <QString>

#include <curl/curl.h>

#include <string>

// Keeps a libcurl transfer of a file named by outside data on the addresses
// such a file may come from (net::mayConnectForOutsideFile): a socket to any
// other address is never opened, and no request goes out on a connection
// that leads to one (a reused connection, the hop after a redirect). The
// names in the address were looked up again by libcurl, so only the address
// it connects to counts.
namespace net {

// What one transfer refused; its callbacks run on the transfer's thread.
struct AddressRefusal {
    std::string address;   // "127.0.0.2:443"; empty while nothing was refused
    bool refused() const { return !address.empty(); }
};

// Whether a socket may be opened to `address`; a refused one is recorded.
bool mayOpenSocketFor(const curl_sockaddr* address, AddressRefusal* refusal);

// A socket-open callback (CURLOPT_OPENSOCKETFUNCTION with an AddressRefusal
// as its data) that opens only the sockets mayOpenSocketFor allows.
curl_socket_t openCheckedSocket(void* refusal, curlsocktype purpose, curl_sockaddr* address);

// Judges the connection of every request of the handle before it is sent;
// a refused one ends the transfer (CURLE_ABORTED_BY_CALLBACK) and is
// recorded. A null refusal switches the check off again.
void checkEveryRequest(CURL* easy, AddressRefusal* refusal);

// The Chinese text for a transfer that was refused.
QString refusedAddressText(const AddressRefusal& refusal);

} // namespace net
