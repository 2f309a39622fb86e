<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name>AppDelegate</name>
    <message>
        <source>Open the remote</source>
        <translation>Ouvrir la télécommande</translation>
    </message>
    <message>
        <source>Options…</source>
        <translation>Préférences…</translation>
    </message>
    <message>
        <source>Quit Lumitack Remote</source>
        <translation>Quitter Lumitack Remote</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Usage: lumitack-remote [OPTION]
A remote control for a Freebox TV set-top box, in the system tray.
Without an option, the app starts and puts its icon in the desktop&apos;s tray.

Options:
  -h, --help     show this help and exit
  -v, --version  show the name and version and exit
</source>
        <translation>Utilisation&#xa0;: lumitack-remote [OPTION]
Une télécommande pour le boîtier TV Freebox, dans la zone de notification.
Sans option, l’application démarre et place son icône dans la zone de notification du bureau.

Options&#xa0;:
  -h, --help     afficher cette aide et quitter
  -v, --version  afficher le nom et la version et quitter
</translation>
    </message>
    <message>
        <source>
Files:
  ~/.local/share/Lumitack/useroptions
      your options (the remote code), readable by you only;
      under $XDG_DATA_HOME/Lumitack/ when XDG_DATA_HOME is set
  The log: the system log, identity lumitack-remote
      (journalctl -t lumitack-remote), and stderr

See lumitack-remote(1).
</source>
        <translation>
Fichiers&#xa0;:
  ~/.local/share/Lumitack/useroptions
      vos préférences (le code de télécommande), lisibles par vous seul&#xa0;;
      dans $XDG_DATA_HOME/Lumitack/ si XDG_DATA_HOME est défini
  Le journal&#xa0;: le journal système, identifiant lumitack-remote
      (journalctl -t lumitack-remote), et la sortie d’erreur (stderr)

Voir lumitack-remote(1).
</translation>
    </message>
</context>
<context>
    <name>MainInterface</name>
    <message>
        <source>Power</source>
        <translation>Marche ou veille</translation>
    </message>
    <message>
        <source>Digit 1</source>
        <translation>Chiffre 1</translation>
    </message>
    <message>
        <source>Digit 2</source>
        <translation>Chiffre 2</translation>
    </message>
    <message>
        <source>Digit 3</source>
        <translation>Chiffre 3</translation>
    </message>
    <message>
        <source>Digit 4</source>
        <translation>Chiffre 4</translation>
    </message>
    <message>
        <source>Digit 5</source>
        <translation>Chiffre 5</translation>
    </message>
    <message>
        <source>Digit 6</source>
        <translation>Chiffre 6</translation>
    </message>
    <message>
        <source>Digit 7</source>
        <translation>Chiffre 7</translation>
    </message>
    <message>
        <source>Digit 8</source>
        <translation>Chiffre 8</translation>
    </message>
    <message>
        <source>Digit 9</source>
        <translation>Chiffre 9</translation>
    </message>
    <message>
        <source>Digit 0</source>
        <translation>Chiffre 0</translation>
    </message>
    <message>
        <source>Volume up</source>
        <translation>Monter le volume</translation>
    </message>
    <message>
        <source>Volume down</source>
        <translation>Baisser le volume</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Couper le son</translation>
    </message>
    <message>
        <source>Programme up</source>
        <translation>Chaîne suivante</translation>
    </message>
    <message>
        <source>Programme down</source>
        <translation>Chaîne précédente</translation>
    </message>
    <message>
        <source>Arrow up</source>
        <translation>Flèche haut</translation>
    </message>
    <message>
        <source>Arrow left</source>
        <translation>Flèche gauche</translation>
    </message>
    <message>
        <source>OK (select)</source>
        <translation>OK (valider)</translation>
    </message>
    <message>
        <source>Arrow right</source>
        <translation>Flèche droite</translation>
    </message>
    <message>
        <source>Arrow down</source>
        <translation>Flèche bas</translation>
    </message>
    <message>
        <source>Red key</source>
        <translation>Touche rouge</translation>
    </message>
    <message>
        <source>Green key</source>
        <translation>Touche verte</translation>
    </message>
    <message>
        <source>Yellow key</source>
        <translation>Touche jaune</translation>
    </message>
    <message>
        <source>Blue key</source>
        <translation>Touche bleue</translation>
    </message>
    <message>
        <source>Backward</source>
        <translation>Retour rapide</translation>
    </message>
    <message>
        <source>Play or pause</source>
        <translation>Lecture ou pause</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Avance rapide</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Accueil</translation>
    </message>
    <message>
        <source>AV input</source>
        <translation>Entrée AV</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Préférences</translation>
    </message>
    <message>
        <source>Search channels</source>
        <translation>Chercher une chaîne</translation>
    </message>
    <message>
        <source>Type part of a channel name</source>
        <translation>Tapez une partie du nom d’une chaîne</translation>
    </message>
    <message>
        <source>Lumitack Remote Options</source>
        <translation>Préférences de Lumitack Remote</translation>
    </message>
    <message>
        <source>Remote code</source>
        <translation>Code télécommande</translation>
    </message>
    <message>
        <source>For a one-click icon in GNOME&apos;s top bar, turn on the Lumitack Remote extension in the Extensions app, or run: gnome-extensions enable lumitack-remote@lumitack.com (log out and in again first if it is not listed).</source>
        <translation>Pour une icône qui s’ouvre d’un seul clic dans la barre supérieure de GNOME, activez l’extension Lumitack Remote dans l’application Extensions, ou lancez&#xa0;: gnome-extensions enable lumitack-remote@lumitack.com (fermez puis rouvrez d’abord votre session si elle n’est pas dans la liste).</translation>
    </message>
    <message>
        <source>Remote</source>
        <translation>Télécommande</translation>
    </message>
    <message>
        <source>Options…</source>
        <translation>Préférences…</translation>
    </message>
    <message>
        <source>Quit Lumitack Remote</source>
        <translation>Quitter Lumitack Remote</translation>
    </message>
    <message>
        <source>Mute</source>
        <comment>the key&apos;s face: as short as Mute</comment>
        <translation>Muet</translation>
    </message>
    <message>
        <source>Power</source>
        <comment>the key&apos;s face: as short as Power</comment>
        <translation>Veille</translation>
    </message>
    <message>
        <source>Player</source>
        <translation>Boîtier</translation>
    </message>
    <message>
        <source>Player 1</source>
        <translation>Freebox Player 1</translation>
    </message>
    <message>
        <source>Player 2</source>
        <translation>Freebox Player 2</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Hôte :</translation>
    </message>
    <message>
        <source>host[:port]</source>
        <translation>hôte[:port]</translation>
    </message>
    <message>
        <source>Host of the player</source>
        <translation>Hôte du Player</translation>
    </message>
    <message>
        <source>Start at login</source>
        <translation>Lancer à l’ouverture de session</translation>
    </message>
</context>
<context>
    <name>TextField</name>
    <message>
        <source>Search</source>
        <translation>Rechercher</translation>
    </message>
</context>
<context>
    <name>platform::StatusItem</name>
    <message>
        <source>Lumitack Remote</source>
        <extracomment>The product&apos;s name, as tray hosts show it for the icon.</extracomment>
        <translation>Lumitack Remote</translation>
    </message>
</context>
<context>
    <name>remote::HostCheck</name>
    <message>
        <source>Type a host name or an IP address.</source>
        <translation>Saisissez un nom d’hôte ou une adresse IP.</translation>
    </message>
    <message>
        <source>No spaces.</source>
        <translation>Sans espaces.</translation>
    </message>
    <message>
        <source>The host only, without http://.</source>
        <translation>L’hôte seul, sans http://.</translation>
    </message>
    <message>
        <source>No user name: the host only.</source>
        <translation>Pas de nom d’utilisateur : l’hôte seul.</translation>
    </message>
    <message>
        <source>The host only, without a path.</source>
        <translation>L’hôte seul, sans chemin.</translation>
    </message>
    <message>
        <source>The port is a number from 1 to 65535.</source>
        <translation>Le port est un nombre de 1 à 65535.</translation>
    </message>
    <message>
        <source>Not a valid IP address.</source>
        <translation>Adresse IP non valide.</translation>
    </message>
    <message>
        <source>Put an IPv6 address in brackets, as in [::1]:80.</source>
        <translation>Mettez une adresse IPv6 entre crochets, comme dans [::1]:80.</translation>
    </message>
    <message>
        <source>Letters, digits, hyphens and dots only.</source>
        <translation>Lettres, chiffres, tirets et points seulement.</translation>
    </message>
</context>
</TS>
